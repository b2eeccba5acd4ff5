#!/usr/bin/env bash
# CAB32.DLL (MSZIP) against gcab -c -z on the text folder, and extracting its cabinet against
# cabextract and gcab -x.
#   bench/cab/run.sh BUILD_DIR
# Folders are generated under $MUPAK_BENCH_DIR (default /tmp/mupak-bench-cab) and removed at the
# end unless MUPAK_BENCH_KEEP=1. MUPAK_BENCH_SCALE shrinks them (default 1: 300 MiB of text
# files); MUPAK_BENCH_ROUNDS interleaved rounds (default 3), the best of each tool kept.
set -euo pipefail

. "$(dirname "$0")/../lib.sh"
library_suite "${1:-build}" CAB32.DLL cab32 cab
make_text

fresh() { rm -rf "$work/out.cab" "$work/x"; mkdir -p "$work/x"; }

echo "CAB32.DLL benchmark (scale $scale, $rounds rounds, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
echo "-- packing the text folder (reference: gcab -c -z)"
for ((round = 1; round <= rounds; ++round)); do
  fresh
  measure "$runner" "$dll" Cab "-a -r \"$work/out.cab\" \"$text/\" \"*\""
  keep_best CAB32.DLL
  mv "$work/out.cab" "$work/text.cab"
  fresh
  measure sh -c "cd '$text' && find . -type f -printf '%P\\0' | sort -z | xargs -0 gcab -c -z '$work/out.cab'"
  keep_best "gcab -c -z"
  mv "$work/out.cab" "$work/gcab.cab"
done
cabextract -tq "$work/text.cab" > /dev/null || { echo "CAB32.DLL wrote a bad cabinet" >&2; exit 1; }
cabSize=$(size_of "$work/text.cab") gcabSize=$(size_of "$work/gcab.cab")
best_row "gcab -c -z" "gcab -c -z" "$gcabSize" "$gcabSize"
best_row CAB32.DLL "gcab -c -z" "$cabSize" "$gcabSize"

echo "-- extracting CAB32.DLL's cabinet (reference: cabextract)"
for ((round = 1; round <= rounds; ++round)); do
  fresh
  measure cabextract -q -d "$work/x" "$work/text.cab"
  keep_best cabextract
  fresh
  measure "$runner" "$dll" Cab "-x \"$work/text.cab\" \"$work/x/\""
  keep_best "CAB32.DLL -x"
  diff -rq "$text" "$work/x" > /dev/null || { echo "CAB32.DLL extracted wrong files" >&2; exit 1; }
  fresh
  measure gcab -x -C "$work/x" "$work/text.cab"
  keep_best "gcab -x"
done
for tool in cabextract "CAB32.DLL -x" "gcab -x"; do best_row "$tool" cabextract; done
rm -rf "$work/text.cab" "$work/gcab.cab" "$work/x"
