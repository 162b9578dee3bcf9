#!/usr/bin/env bash
# Checks that the C++ files of the sources (scripts/source-files.sh: those git
# tracks, or every one of an unpacked source archive) are formatted as
# .clang-format says, and names those that are not. With --fix, formats them
# in place instead. Fails when it cannot check: no clang-format, no file.
#   scripts/check-format.sh [--fix]
set -euo pipefail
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
command -v "$clang_format" >/dev/null 2>&1 || { echo "no $clang_format: cannot check" >&2; exit 2; }

# The names stay NUL-separated from the list to each call, so that one with
# a space stays one name.
files=()
while IFS= read -r -d '' file; do files+=("$file"); done < <(scripts/source-files.sh '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "no C++ files found: cannot check" >&2
  exit 2
fi
if [ "$fix" -eq 1 ]; then
  "$clang_format" -i -- "${files[@]}"
  exit 0
fi
unformatted=0
for file in "${files[@]}"; do
  formatted=$("$clang_format" -- "$file" | sha256sum) || { echo "$clang_format failed on $file" >&2; exit 2; }
  if [ "$formatted" != "$(sha256sum <"$file")" ]; then
    echo "not formatted: $file"
    unformatted=1
  fi
done
if [ "$unformatted" -eq 1 ]; then
  echo "Format them with: scripts/check-format.sh --fix" >&2
  exit 1
fi
