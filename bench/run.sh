#!/usr/bin/env bash
# Runs every benchmark suite (bench/<part>/run.sh BUILD_DIR) and prints their ratios.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for suite in "$here"/*/run.sh; do
  [ -x "$suite" ] || continue
  echo "== $(basename "$(dirname "$suite")")"
  "$suite" "$build" || status=1
done
exit $status
