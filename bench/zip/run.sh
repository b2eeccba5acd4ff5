#!/usr/bin/env bash
# ZIP32J.DLL against zip, 7z, bsdtar and the copy limit (cat of the same files into one file).
#   bench/zip/run.sh BUILD_DIR
# Folders are generated under $MUPAK_BENCH_DIR (default /tmp/mupak-bench-zip) and removed at the
# end unless MUPAK_BENCH_KEEP=1. MUPAK_BENCH_SCALE shrinks them (default 1: 1 GiB of 200
# incompressible files of 1-10 MiB, 300 MiB of text files); MUPAK_BENCH_PEERS=0 skips the peers.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runner="$build/bench/zip32j_run"
dll="$build/ZIP32J.DLL"
work=${MUPAK_BENCH_DIR:-/tmp/mupak-bench-zip}
scale=${MUPAK_BENCH_SCALE:-1}
peers=${MUPAK_BENCH_PEERS:-1}
[ -x "$runner" ] && [ -f "$dll" ] || { echo "build zip32j_run and zip32j first" >&2; exit 1; }
mkdir -p "$work"
cleanup() { [ "${MUPAK_BENCH_KEEP:-0}" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# Incompressible "music": 200 files of 1-10 MiB (scaled), random bytes.
music="$work/music"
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

# Compressible text: 300 MiB (scaled) of real text (Python sources, C headers, documentation
# on this machine), joined into files of 16 KiB-4 MiB.
text="$work/text"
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

# One row: tool, wall, wall vs copy limit, wall vs ours, size vs zip, peak MiB, CPU seconds.
row() {
  awk -v n="$1" -v w="$2" -v c="$3" -v o="$4" -v s="$5" -v z="$6" -v m="$7" -v u="$8" 'BEGIN {
    printf "  %-12s %7.2f s %7.2fx copy %6.2fx ours  size %6.3fx zip %6.1f MiB peak %7.2f s cpu\n",
           n, w, w / c, w / o, (z > 0 ? s / z : 0), m / 1024, u }'
}

copy_limit() {  # cat of every file, sorted, into one file; run twice for a warm cache
  local folder=$1
  (cd "$folder" && find . -type f -print0 | sort -z | xargs -0 cat > "$work/out.bin")
  measure sh -c "cd '$folder' && find . -type f -print0 | sort -z | xargs -0 cat > '$work/out.bin'"
  copy=$wall copyCpu=$cpu
}

suite() {  # suite LABEL FOLDER LEVEL
  local label=$1 folder=$2 level=$3
  echo "-- $label, level $level"
  copy_limit "$folder"
  measure "$runner" "$dll" " -S -D -r -$level \"$work/out.zip\" \"$folder/\" \".\""
  local ours=$wall oursRss=$rss oursCpu=$cpu oursSize
  oursSize=$(size_of "$work/out.zip")
  unzip -tqq "$work/out.zip" || { echo "ZIP32J.DLL wrote a bad archive" >&2; exit 1; }
  local zipSize=0
  declare -A walls sizes rsses cpus
  if [ "$peers" = 1 ]; then
    measure sh -c "cd '$folder' && zip -q -r -$level '$work/out.zip' ."
    walls[zip]=$wall; sizes[zip]=$(size_of "$work/out.zip"); rsses[zip]=$rss; cpus[zip]=$cpu
    zipSize=${sizes[zip]}
    measure 7z a -tzip -mx=$level -bd "$work/out.zip" "$folder/."
    walls[7z]=$wall; sizes[7z]=$(size_of "$work/out.zip"); rsses[7z]=$rss; cpus[7z]=$cpu
    if [ "$level" = 0 ]; then opts="zip:compression=store"; else opts="zip:compression-level=$level"; fi
    measure bsdtar -c --format zip --options "$opts" -f "$work/out.zip" -C "$folder" .
    walls[bsdtar]=$wall; sizes[bsdtar]=$(size_of "$work/out.zip"); rsses[bsdtar]=$rss; cpus[bsdtar]=$cpu
  fi
  row "cat (copy)" "$copy" "$copy" "$ours" 0 0 0 "$copyCpu"
  row "ZIP32J.DLL" "$ours" "$copy" "$ours" "$oursSize" "$zipSize" "$oursRss" "$oursCpu"
  for tool in zip 7z bsdtar; do
    [ -n "${walls[$tool]:-}" ] && row "$tool" "${walls[$tool]}" "$copy" "$ours" "${sizes[$tool]}" "$zipSize" "${rsses[$tool]}" "${cpus[$tool]}"
  done
  rm -f "$work/out.zip" "$work/out.bin"
}

echo "ZIP32J.DLL pack benchmark (scale $scale, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
suite "incompressible 200 files" "$music" 0
suite "incompressible 200 files" "$music" 5
for level in 1 6 9; do suite "text files" "$text" "$level"; done
