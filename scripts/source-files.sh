#!/usr/bin/env bash
# Prints the files of the sources, NUL-separated, as paths from the top of
# the tree: those git tracks where the tree is a checkout and git is
# installed (whoever owns the checkout), else, as in an unpacked source
# archive, every file but .git and the build folders (build*/ at the top).
# Patterns given ('*.cpp' '*.h') narrow the list; it is sorted by bytes.
#   scripts/source-files.sh [PATTERN...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ -e .git ] && command -v git >/dev/null 2>&1; then
  git -c safe.directory="$PWD" ls-files -z -- "$@" | LC_ALL=C sort -z
  exit
fi
names=()
for pattern in "$@"; do
  [ ${#names[@]} -eq 0 ] || names+=(-o)
  names+=(-name "$pattern")
done
[ ${#names[@]} -gt 0 ] || names=(-true)
find . \( -path './build*' -o -path ./.git \) -prune -o -type f \( "${names[@]}" \) -printf '%P\0' |
  LC_ALL=C sort -z
