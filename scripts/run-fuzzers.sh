#!/usr/bin/env bash
# Runs each fuzz target for a bounded time over its kept corpus (fuzz/<part>/corpus-<name>/).
# Any crash, leak, sanitizer report or input slower than the per-input limit fails the run;
# the input lands in fuzz-findings/ and must become a regression fixture under tests/.
set -euo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
per_input=${FUZZ_INPUT_SECONDS:-25}
root=$(cd "$(dirname "$0")/.." && pwd)
findings="$root/fuzz-findings"
mkdir -p "$findings"

targets=()
for target in "$build"/fuzz/*; do
  [ -f "$target" ] && [ -x "$target" ] && targets+=("$target")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets in $build/fuzz (build the 'fuzzers' target first)" >&2
  exit 1
fi

# Undefined behaviour stops the target like a crash does.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
failed=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  seeds=$(find "$root/fuzz" -mindepth 2 -maxdepth 2 -type d -name "corpus-$name" | head -n 1)
  if [ -z "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "run-fuzzers: $name has no kept corpus (fuzz/<part>/corpus-$name)" >&2
    failed+=("$name")
    continue
  fi
  # New inputs go to a scratch folder first: the kept corpus only changes by hand.
  work=$(mktemp -d)
  log=$(mktemp)
  echo "== $name for ${seconds}s over $(ls "$seeds" | wc -l) kept inputs"
  status=0
  timeout $((seconds + per_input + 120)) "$target" -max_total_time="$seconds" -timeout="$per_input" \
    -artifact_prefix="$findings/$name-" "$work" "$seeds" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    tail -n 2 "$log"
  else
    # The finding's report: everything from the first sanitizer or libFuzzer error line on.
    sed -n '/==ERROR\|ERROR: libFuzzer\|SUMMARY\|runtime error\|Test unit written/,$p' "$log" | head -n 80
    echo "run-fuzzers: $name failed (exit $status); inputs in $findings" >&2
    failed+=("$name")
  fi
  rm -rf "$work" "$log"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "run-fuzzers: findings in ${failed[*]}" >&2
  exit 1
fi
