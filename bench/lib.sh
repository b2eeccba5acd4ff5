# Shared by the benchmark suites (sourced; not a suite itself): the suite's start, the generated
# folders and the measurement. A suite sources this, then calls library_suite.

# A suite measuring one of our libraries through the bench runner:
#   library_suite BUILD_DIR LIBRARY_FILE TARGET NAME
# sets $build, $runner, $dll, $scale and $work (/tmp/mupak-bench-NAME or $MUPAK_BENCH_DIR,
# removed at the end unless MUPAK_BENCH_KEEP=1), and the generated folders' places.
library_suite() {
  build=$(cd "$1" && pwd)
  runner="$build/bench/zip32j_run"
  dll="$build/$2"
  work=${MUPAK_BENCH_DIR:-/tmp/mupak-bench-$4}
  scale=${MUPAK_BENCH_SCALE:-1}
  [ -x "$runner" ] && [ -f "$dll" ] || { echo "build zip32j_run and $3 first" >&2; exit 1; }
  mkdir -p "$work"
  trap '[ "${MUPAK_BENCH_KEEP:-0}" = 1 ] || rm -rf "$work"' EXIT
  music="$work/music"
  text="$work/text"
}

# Incompressible "music": 200 files of 1-10 MiB (scaled), random bytes, in $music.
make_music() {
if [ ! -f "$work/music.done" ]; then
  rm -rf "$music"; mkdir -p "$music/disc 1" "$music/disc 2"
  python3 - "$music" "$scale" <<'PY'
import os, random, sys
root, scale = sys.argv[1], float(sys.argv[2])
rng = random.Random(1)
target = int(1024 * 1024 * 1024 * scale)
sizes = [rng.randint(1 << 20, 10 << 20) for _ in range(200)]
factor = target / sum(sizes)
for i, size in enumerate(sizes):
    size = max(4096, int(size * factor))
    with open(os.path.join(root, "disc %d" % (1 + i % 2), "%03d track.mp3" % i), "wb") as out:
        out.write(os.urandom(size))
PY
  touch "$work/music.done"
fi
}

# Compressible text: 300 MiB (scaled) of real text (Python sources, C headers, documentation
# on this machine), joined into files of 16 KiB-4 MiB, in $text.
make_text() {
if [ ! -f "$work/text.done" ]; then
  rm -rf "$text"; mkdir -p "$text"
  python3 - "$text" "$scale" <<'PY'
import glob, os, random, sys
root, scale = sys.argv[1], float(sys.argv[2])
rng = random.Random(2)
sources = sorted(p for pattern in ("/usr/lib/python3*/**/*.py", "/usr/include/**/*.h",
                                   "/usr/share/doc/**/*.txt", "/usr/share/common-licenses/*")
                 for p in glob.glob(pattern, recursive=True) if os.path.isfile(p))
if not sources:
    sys.exit("no text files found on this machine")
target, written, index, cursor = int(300 * 1024 * 1024 * scale), 0, 0, 0
while written < target:
    size = min(rng.randint(16 << 10, 4 << 20), target - written)
    parts, length = [], 0
    while length < size:
        with open(sources[cursor % len(sources)], "rb") as source:
            data = source.read(size - length)
        cursor += 1
        parts.append(data)
        length += len(data)
    folder = os.path.join(root, "part%02d" % (index % 8))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "notes%04d.txt" % index), "wb") as out:
        out.write(b"".join(parts))
    written += length
    index += 1
PY
  touch "$work/text.done"
fi
}

# measure COMMAND...: wall seconds, peak memory (KiB) and CPU seconds into $wall, $rss, $cpu.
# On a shared machine the CPU time tells more than the wall time.
measure() {
  local log="$work/time.log" user sys
  rm -f "$work/out.zip" "$work/out.bin"
  # Flush what earlier runs wrote, so their write-back is not charged to this one.
  sync
  /usr/bin/time -f "%e %M %U %S" -o "$log" "$@" > /dev/null 2>"$work/err.log" || { cat "$work/err.log" >&2; return 1; }
  read -r wall rss user sys < "$log"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
}

size_of() { stat -c %s "$1"; }

# The copy limit: cat of every file of a folder, sorted, into one file ($work/out.bin); run twice
# for a warm cache. Sets $copy and $copyCpu.
copy_limit() {
  local folder=$1
  (cd "$folder" && find . -type f -print0 | sort -z | xargs -0 cat > "$work/out.bin")
  measure sh -c "cd '$folder' && find . -type f -print0 | sort -z | xargs -0 cat > '$work/out.bin'"
  copy=$wall copyCpu=$cpu
}

# Interleaved rounds: a suite runs every tool once per round, MUPAK_BENCH_ROUNDS rounds (default
# 3), so that a change of load on the shared machine falls on all of them alike, and keeps the
# best of each with keep_best NAME after its measure: $bestWall[NAME], $bestCpu[NAME].
rounds=${MUPAK_BENCH_ROUNDS:-3}
declare -A bestWall=() bestCpu=()
keep_best() {
  if [ -z "${bestWall[$1]:-}" ] || awk -v a="$wall" -v b="${bestWall[$1]}" 'BEGIN { exit !(a < b) }'; then
    bestWall[$1]=$wall
  fi
  if [ -z "${bestCpu[$1]:-}" ] || awk -v a="$cpu" -v b="${bestCpu[$1]}" 'BEGIN { exit !(a < b) }'; then
    bestCpu[$1]=$cpu
  fi
}

# best_row TOOL REF [SIZE REF_SIZE]: TOOL's best wall and CPU time, both also as ratios to REF's,
# and its archive's size as a ratio to REF's when given.
best_row() {
  local tool=$1 ref=$2 size=${3:-0} refSize=${4:-0}
  awk -v n="$tool" -v w="${bestWall[$tool]}" -v rw="${bestWall[$ref]}" -v c="${bestCpu[$tool]}" \
      -v rc="${bestCpu[$ref]}" -v s="$size" -v z="$refSize" 'BEGIN {
    printf "  %-13s %7.2f s %6.2fx ref %7.2f s cpu %6.2fx ref cpu", n, w, w / rw, c, c / rc
    if (z > 0) printf "  size %6.3fx ref (%.1f MiB)", s / z, s / 1048576
    printf "\n" }'
}
