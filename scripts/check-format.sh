#!/bin/sh
# Checks that the C++ files git tracks are formatted as .clang-format says,
# and names those that are not. With --fix, formats them in place instead.
# Paths listed in scripts/format-exclude.txt are left out.
#   scripts/check-format.sh [--fix]
set -eu
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  scripts/ensure-packages.sh clang-format
fi

# Pathspecs to leave out (comments and blank lines skipped).
set --
if [ -f scripts/format-exclude.txt ]; then
  while IFS= read -r line; do
    case "$line" in ''|'#'*) continue ;; esac
    set -- "$@" ":(exclude)$line"
  done < scripts/format-exclude.txt
fi

differ=0
for file in $(git ls-files -- '*.cpp' '*.h' "$@"); do
  if [ "$fix" -eq 1 ]; then
    "$clang_format" -i "$file"
  elif ! "$clang_format" "$file" | cmp -s "$file" -; then
    echo "not formatted: $file"
    differ=1
  fi
done
if [ "$differ" -ne 0 ]; then
  echo "Format them with: scripts/check-format.sh --fix" >&2
  exit 1
fi
