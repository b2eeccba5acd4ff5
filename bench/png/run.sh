#!/usr/bin/env bash
# Runs the PNG benchmarks of BUILD_DIR ($1) and prints their ratios.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
for bench in png_decode_bench png_encode_bench; do
  if [ -x "$build/bench/$bench" ]; then
    "$build/bench/$bench"
  else
    echo "$bench: not built" >&2
  fi
done
