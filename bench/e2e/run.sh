#!/usr/bin/env bash
# The `mupak FOLDER` command line end to end against the copy limit (cat of the same files into
# one file), zip -0 -r, 7z a -tzip -mx0 and bsdtar (zip, stored), then how its time and peak
# memory grow with the number of small files.
#   bench/e2e/run.sh BUILD_DIR
# Folders are generated under a temporary folder in $MUPAK_BENCH_TMP (default /tmp) and removed
# at the end. MUPAK_BENCH_SCALE shrinks every folder (default 1: 1 GiB of 200 incompressible
# files; 20,000 files of 1-8 KiB in 100 folders; 20,000 / 60,000 / 200,000 files for the
# scaling rows). MUPAK_BENCH_ROUNDS interleaved rounds (default 3), best of them kept. The cache
# stays warm: each run starts after `sync`, so no earlier write-back is timed.
# MUPAK_BENCH_BASELINE names another build folder (holding mupak and its libraries): its mupak
# joins the comparison as "baseline", run interleaved with the others, to measure a change.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mupak="$build/mupak"
scale=${MUPAK_BENCH_SCALE:-1}
rounds=${MUPAK_BENCH_ROUNDS:-3}
[ -x "$mupak" ] && [ -f "$build/ZIP32J.DLL" ] || { echo "build mupak and zip32j first" >&2; exit 1; }
work=$(mktemp -d "${MUPAK_BENCH_TMP:-/tmp}/mupak-bench-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Run as on a machine without a display, where the program picks its own platform.
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"

# make_folder ROOT KIND COUNT: KIND "large" writes COUNT incompressible files sharing 1 GiB
# (scaled); "small" writes COUNT files of 1-8 KiB spread over 100 folders.
make_folder() {
  python3 - "$1" "$2" "$3" "$scale" <<'PY'
import os, random, sys
root, kind, count, scale = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
rng = random.Random(1)
if kind == "large":
    os.makedirs(root)
    size = int((1 << 30) * scale) // count
    for i in range(count):
        with open(os.path.join(root, "%03d track.mp3" % i), "wb") as out:
            out.write(os.urandom(size))
else:
    count = max(100, int(count * scale))
    pool = os.urandom(1 << 20)
    for i in range(count):
        folder = os.path.join(root, "folder %02d" % (i % 100))
        if i < 100:
            os.makedirs(folder)
        size = rng.randint(1024, 8192)
        start = rng.randrange(len(pool) - size)
        with open(os.path.join(folder, "%06d.bin" % i), "wb") as out:
            out.write(pool[start:start + size])
PY
}

now() { echo "$EPOCHREALTIME"; }

# run_tool NAME FOLDER: one timed run of a tool on the folder, output removed afterwards.
run_tool() {
  local name=$1 folder=$2 out="$work/out" start end
  local parent base
  parent=$(dirname "$folder"); base=$(basename "$folder")
  sync
  start=$(now)
  local status=0
  case $name in
    cat) (cd "$parent" && xargs -0 cat <"$work/$base.list" >"$out") || status=$? ;;
    mupak) "$mupak" "$folder" >/dev/null 2>"$work/mupak.err" || status=$? ;;
    baseline) "$baseline/mupak" "$folder" >/dev/null 2>"$work/mupak.err" || status=$? ;;
    zip) (cd "$parent" && zip -q -0 -r "$out.zip" "$base") || status=$? ;;
    7z) (cd "$parent" && 7z a -bd -tzip -mx0 "$out.zip" "$base" >/dev/null) || status=$? ;;
    bsdtar) (cd "$parent" && bsdtar -c -f "$out.zip" --format zip --options zip:compression=store "$base") || status=$? ;;
  esac
  end=$(now)
  rm -f "$out" "$out.zip" "$folder.zip.mp3"
  if [ "$status" != 0 ]; then
    echo "$name failed with status $status" >&2
    [ "$name" != mupak ] && [ "$name" != baseline ] || cat "$work/mupak.err" >&2
    exit 1
  fi
  python3 -c "print('%.4f' % ($end - $start))"
}

tools=(cat mupak)
baseline=${MUPAK_BENCH_BASELINE:+$(cd "$MUPAK_BENCH_BASELINE" && pwd)}
[ -z "$baseline" ] || tools+=(baseline)
for peer in zip 7z bsdtar; do
  if command -v "$peer" >/dev/null; then tools+=("$peer"); else echo "($peer not found, left out)"; fi
done

# compare LABEL FOLDER: interleaved rounds of every tool, best of each, as ratios to cat.
compare() {
  local label=$1 folder=$2 base
  base=$(basename "$folder")
  (cd "$(dirname "$folder")" && find "$base" -type f -print0 | sort -z >"$work/$base.list")
  declare -A best=()
  for ((round = 1; round <= rounds; ++round)); do
    for tool in "${tools[@]}"; do
      local t
      t=$(run_tool "$tool" "$folder")
      if [ -z "${best[$tool]:-}" ] || python3 -c "import sys; sys.exit(0 if $t < ${best[$tool]} else 1)"; then
        best[$tool]=$t
      fi
    done
  done
  local line="| $label |"
  for tool in "${tools[@]}"; do
    line+=" $(python3 -c "print('%.2fx' % (${best[$tool]} / max(${best[cat]}, 1e-6)))") |"
  done
  echo "$line  (cat: ${best[cat]} s)"
}

echo "e2e: ratios to cat, best of $rounds interleaved rounds, warm cache, scale $scale"
printf '| folder |'; printf ' %s |' "${tools[@]}"; echo
make_folder "$work/large" large 200
compare "1 GiB (scaled), 200 incompressible files" "$work/large"
rm -rf "$work/large"
make_folder "$work/small" small 20000
compare "20,000 (scaled) files of 1-8 KiB in 100 folders" "$work/small"

# System calls per file of one pack of the small files (strace -c -f), when strace is there: how
# often each file is examined and opened shows here, not in times of a loaded machine.
if command -v strace >/dev/null; then
  files=$(find "$work/small" -type f | wc -l)
  strace -c -f -o "$work/strace.txt" "$mupak" "$work/small" >/dev/null 2>"$work/mupak.err" ||
    { echo "mupak failed under strace" >&2; cat "$work/mupak.err" >&2; exit 1; }
  rm -f "$work/small.zip.mp3"
  python3 - "$work/strace.txt" "$files" <<'PY'
import sys
counts = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1].isidentifier() and parts[-1] != "total":
        counts[parts[-1]] = int(parts[3])
files = int(sys.argv[2])
top = sorted(counts.items(), key=lambda item: -item[1])[:8]
print("system calls per file (%d files): %.1f in all; %s" % (files, sum(counts.values()) / files,
      ", ".join("%s %.2f" % (name, count / files) for name, count in top)))
PY
fi
rm -rf "$work/small"

# Scaling: the program alone on growing numbers of small files: best wall time, best processor
# time (user + system: the work done, steadier than the wall time on a shared machine) and the
# highest peak memory.
echo "scaling: mupak on small files, as ratios to the first row"
first_time="" first_cpu="" first_mem=""
for count in 20000 60000 200000; do
  folder="$work/n$count"
  make_folder "$folder" small "$count"
  best_t="" best_c="" best_m=""
  for ((round = 1; round <= rounds; ++round)); do
    sync
    start=$(now)
    if ! /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$mupak" "$folder" >/dev/null 2>"$work/mupak.err"; then
      echo "mupak failed on $count files" >&2; cat "$work/mupak.err" >&2; exit 1
    fi
    end=$(now)
    rm -f "$folder.zip.mp3"
    read -r user system m <"$work/time.txt"
    read -r t c < <(python3 -c "print('%.4f %.2f' % ($end - $start, $user + $system))")
    if [ -z "$best_t" ] || python3 -c "import sys; sys.exit(0 if $t < $best_t else 1)"; then
      best_t=$t
    fi
    if [ -z "$best_c" ] || python3 -c "import sys; sys.exit(0 if $c < $best_c else 1)"; then
      best_c=$c
    fi
    if [ -z "$best_m" ] || [ "$m" -gt "$best_m" ]; then best_m=$m; fi
  done
  rm -rf "$folder"
  [ -n "$first_time" ] || { first_time=$best_t; first_cpu=$best_c; first_mem=$best_m; }
  python3 -c "
t, c, m, t0, c0, m0 = $best_t, $best_c, $best_m, $first_time, $first_cpu, $first_mem
print('| %d (scaled) files | time %.2fx (%.2f s) | processor time %.2fx (%.2f s) | peak memory %.2fx (%.1f MiB) |' % (
    $count, t / max(t0, 0.001), t, c / max(c0, 0.01), c, m / max(m0, 1), m / 1024))"
done
