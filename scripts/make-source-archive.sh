#!/usr/bin/env bash
# Writes the source archive zandrivolt-<version>.tar.xz into FOLDER (default:
# build-source/): the files of the sources (scripts/source-files.sh) under
# zandrivolt-<version>/, and VERSION-DATE, the seconds since 1970 the build
# dates its packages by when it has no git history. The same bytes from the
# same files whoever makes it: entries sorted by name, owned by 0/0, modes
# 0644 or 0755, dated that time.
#
# The time is SOURCE_DATE_EPOCH from the environment, else the tree's
# VERSION-DATE, else the last commit's. From a checkout, the files must be
# as committed (--allow-changes takes them as they are, for the release check).
#   scripts/make-source-archive.sh [--allow-changes] [FOLDER]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

allow_changes=0
if [ "${1:-}" = --allow-changes ]; then
  allow_changes=1
  shift
fi
[ $# -le 1 ] || { echo "usage: $0 [--allow-changes] [FOLDER]" >&2; exit 2; }
out=${1:-build-source}

git_tree=0
if [ -e .git ] && command -v git >/dev/null 2>&1; then git_tree=1; fi
if [ "$git_tree" -eq 1 ] && [ "$allow_changes" -eq 0 ] &&
  ! git -c safe.directory="$ROOT" diff --quiet HEAD --; then
  echo "Files differ from the last commit: commit them, or use --allow-changes." >&2
  exit 1
fi

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif [ -f VERSION-DATE ]; then
  epoch=$(head -n 1 VERSION-DATE)
elif [ "$git_tree" -eq 1 ]; then
  epoch=$(git -c safe.directory="$ROOT" log -1 --format=%ct)
else
  echo "No time for the archive: set SOURCE_DATE_EPOCH (no git history, no VERSION-DATE)." >&2
  exit 1
fi
[[ $epoch =~ ^[0-9]+$ ]] || { echo "Not a time in seconds since 1970: $epoch" >&2; exit 1; }

version=$(sed -n 's/^project(Velmora8Loader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=zandrivolt-$version
mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
printf '%s\n' "$epoch" >"$stage/VERSION-DATE"
scripts/source-files.sh | tr '\0' '\n' | grep -vx 'VERSION-DATE' | tr '\n' '\0' >"$stage/files"
[ -s "$stage/files" ] || { echo "No source files found." >&2; exit 1; }

tar_options=(--format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$epoch"
  --mode='u=rwX,go=rX' --transform="s,^,$name/," --no-recursion)
tar -c -f "$stage/archive.tar" "${tar_options[@]}" --null -T "$stage/files"
tar -r -f "$stage/archive.tar" "${tar_options[@]}" -C "$stage" VERSION-DATE
xz -T1 -9 -c "$stage/archive.tar" >"$out/$name.tar.xz.part"
mv "$out/$name.tar.xz.part" "$out/$name.tar.xz"
echo "$out/$name.tar.xz"
