#!/usr/bin/env bash
# Checks the C++ sources against .clang-format: every tracked .cc and .h file
# (the tree vendors no code; its libraries come from the system). Prints the
# files clang-format would change and exits 1 when there are any, 0 when
# all are formatted. With --fix it rewrites those files in place instead.
# The style was tuned with clang-format 14; set CLANG_FORMAT to use another
# binary. Usage: scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "needs $clang_format (apt-get install clang-format)" >&2; exit 2; }

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: scripts/check-format.sh [--fix]" >&2; exit 2 ;;
esac

mapfile -d '' files < <(git ls-files -z -- '*.cc' '*.h')

# One clang-format process for the whole tree, reporting the first
# difference of each file as "<file>:<line>:<column>: error: code should be
# clang-formatted".
report=$("$clang_format" --style=file --dry-run --Werror --ferror-limit=1 "${files[@]}" 2>&1 || true)
mapfile -t differ < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" |
  sort -u)
if grep -q 'error:' <<<"$report" && ((${#differ[@]} == 0)); then
  echo "$report" >&2  # clang-format failed for another reason (a bad .clang-format, a crash)
  exit 2
fi

if ((${#differ[@]} == 0)); then
  echo "all ${#files[@]} files are formatted"
  exit 0
fi
if ((fix)); then
  "$clang_format" --style=file -i "${differ[@]}"
  printf 'formatted %s\n' "${differ[@]}"
  exit 0
fi
printf '%s\n' "${differ[@]}"
echo "${#differ[@]} of ${#files[@]} files differ from .clang-format (scripts/check-format.sh --fix rewrites them)" >&2
exit 1
