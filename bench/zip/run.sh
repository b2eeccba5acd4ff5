#!/usr/bin/env bash
# ZIP32J.DLL against zip, 7z, bsdtar and the copy limit (cat of the same files into one file).
#   bench/zip/run.sh BUILD_DIR
# Folders are generated under $MUPAK_BENCH_DIR (default /tmp/mupak-bench-zip) and removed at the
# end unless MUPAK_BENCH_KEEP=1. MUPAK_BENCH_SCALE shrinks them (default 1: 1 GiB of 200
# incompressible files of 1-10 MiB, 300 MiB of text files); MUPAK_BENCH_PEERS=0 skips the peers.
set -euo pipefail

# The generated folders ($music, $text) and measure/size_of, shared with the other suites.
. "$(dirname "$0")/../lib.sh"
library_suite "${1:-build}" ZIP32J.DLL zip32j zip
peers=${MUPAK_BENCH_PEERS:-1}
make_music
make_text

# One row: tool, wall, wall vs copy limit, wall vs ours, size vs zip, peak MiB, CPU seconds.
row() {
  awk -v n="$1" -v w="$2" -v c="$3" -v o="$4" -v s="$5" -v z="$6" -v m="$7" -v u="$8" 'BEGIN {
    printf "  %-12s %7.2f s %7.2fx copy %6.2fx ours  size %6.3fx zip %6.1f MiB peak %7.2f s cpu\n",
           n, w, w / c, w / o, (z > 0 ? s / z : 0), m / 1024, u }'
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
