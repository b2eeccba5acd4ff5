#!/usr/bin/env bash
# The tracked C++ sources in .clang-format's style. `format.sh fix` rewrites them in place;
# `format.sh check` changes nothing and fails listing every file that is not in that style.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}
command -v clang-format >/dev/null || { echo "format: clang-format is not installed" >&2; exit 2; }
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "format: $(pwd) is not a git checkout; the tracked sources are unknown" >&2; exit 2; }
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "format: no tracked C++ sources found" >&2; exit 2; }

case "$mode" in
  fix)
    clang-format -i -- "${files[@]}"
    echo "format: ${#files[@]} files formatted"
    ;;
  check)
    # One clang-format run; its warnings start with the file name.
    report=$(mktemp)
    trap 'rm -f "$report"' EXIT
    status=0
    clang-format --dry-run -Werror -- "${files[@]}" 2>"$report" || status=$?
    mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
      "$report" | sort -u)
    if [ ${#unformatted[@]} -gt 0 ]; then
      printf '%s\n' "${unformatted[@]}"
      echo "format-check: ${#unformatted[@]} of ${#files[@]} files are not formatted (make format fixes them)" >&2
      exit 1
    fi
    if [ "$status" -ne 0 ]; then
      cat "$report" >&2
      echo "format-check: clang-format failed" >&2
      exit "$status"
    fi
    echo "format-check: all ${#files[@]} files are formatted"
    ;;
  *)
    echo "usage: $0 check|fix" >&2
    exit 2
    ;;
esac
