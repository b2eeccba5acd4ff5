#!/usr/bin/env bash
# UNLHA32.DLL (-lh5-) against zip -5 -r on the text folder, and extracting what it packed
# against unzip of zip's archive and lhasa's lha x of ours (lhasa cannot create archives).
#   bench/lha/run.sh BUILD_DIR
# Folders are generated under $MUPAK_BENCH_DIR (default /tmp/mupak-bench-lha) and removed at the
# end unless MUPAK_BENCH_KEEP=1. MUPAK_BENCH_SCALE shrinks them (default 1: 300 MiB of text
# files); MUPAK_BENCH_ROUNDS interleaved rounds (default 3), the best of each tool kept.
set -euo pipefail

. "$(dirname "$0")/../lib.sh"
library_suite "${1:-build}" UNLHA32.DLL unlha32 lha
make_text

fresh() { rm -rf "$work/out.lzh" "$work/out.zip" "$work/x"; mkdir -p "$work/x"; }

echo "UNLHA32.DLL benchmark (scale $scale, $rounds rounds, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
echo "-- packing the text folder (reference: zip -5 -r; goal: no slower, at most 1.15x its size)"
for ((round = 1; round <= rounds; ++round)); do
  fresh
  measure "$runner" "$dll" Unlha "a -+ -r1 -jso1 \"$work/out.lzh\" \"$text/\" \"*\""
  keep_best UNLHA32.DLL
  mv "$work/out.lzh" "$work/text.lzh"
  fresh
  measure sh -c "cd '$text' && zip -q -r -5 '$work/out.zip' ."
  keep_best "zip -5"
  mv "$work/out.zip" "$work/text.zip"
done
(cd "$work" && lha tq text.lzh) || { echo "UNLHA32.DLL wrote a bad archive" >&2; exit 1; }
lzhSize=$(size_of "$work/text.lzh") zipSize=$(size_of "$work/text.zip")
best_row "zip -5" "zip -5" "$zipSize" "$zipSize"
best_row UNLHA32.DLL "zip -5" "$lzhSize" "$zipSize"

echo "-- extracting (reference: unzip of zip's archive)"
for ((round = 1; round <= rounds; ++round)); do
  fresh
  measure unzip -qq "$work/text.zip" -d "$work/x"
  keep_best unzip
  fresh
  measure "$runner" "$dll" Unlha "x -+ -jso1 \"$work/text.lzh\" \"$work/x/\""
  keep_best "UNLHA32 x"
  diff -rq "$text" "$work/x" > /dev/null || { echo "UNLHA32.DLL extracted wrong files" >&2; exit 1; }
  fresh
  measure sh -c "cd '$work/x' && lha xq '$work/text.lzh'"
  keep_best "lha x"
done
for tool in unzip "UNLHA32 x" "lha x"; do best_row "$tool" unzip; done
rm -rf "$work/text.lzh" "$work/text.zip" "$work/x"
