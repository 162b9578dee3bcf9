#!/bin/sh
# Checks that the C++ files git tracks are formatted as .clang-format says,
# and names those that are not. With --fix, formats them in place instead.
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

# The names go NUL-separated from git to each call, so that one with a space
# stays one name.
if [ "$fix" -eq 1 ]; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$clang_format" -i
  exit 0
fi
unformatted=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r -n 1 sh -c \
  '"$1" "$2" | cmp -s "$2" - || printf "not formatted: %s\n" "$2"' sh "$clang_format")
if [ -n "$unformatted" ]; then
  printf '%s\n' "$unformatted"
  echo "Format them with: scripts/check-format.sh --fix" >&2
  exit 1
fi
