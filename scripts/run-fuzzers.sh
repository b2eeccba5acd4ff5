#!/usr/bin/env bash
# Runs each fuzz target for a bounded time over its seed corpus (fuzz/<part>/corpus-<name>/);
# new crashes land in fuzz-findings/ and must become regression fixtures under tests/.
set -euo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/fuzz-findings"
status=0
for target in "$build"/fuzz/*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds=$(find "$root/fuzz" -type d -name "corpus-$name" | head -n 1)
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -artifact_prefix="$root/fuzz-findings/$name-" \
    "$work" ${seeds:+"$seeds"} 2>&1 | tail -n 3 || status=1
  rm -rf "$work"
done
exit $status
