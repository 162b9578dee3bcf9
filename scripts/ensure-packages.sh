#!/bin/sh
# Installs those of the named Debian packages that are missing, with
# apt-get (through sudo when not root), after refreshing the package lists.
#   scripts/ensure-packages.sh PACKAGE...
# The lists are refreshed once per run: a caller that has just refreshed them
# (CI does, first thing) exports VELMORA8_PACKAGE_LISTS_FRESH=1, and the
# refresh is then skipped, unless a new architecture needs lists of its own.
set -eu
recommends=""
if [ "${1:-}" = --no-recommends ]; then
  recommends=--no-install-recommends
  shift
fi
missing=""
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -n "$missing" ] || exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
fresh="${VELMORA8_PACKAGE_LISTS_FRESH:-}"
case "$missing" in
  *:i386*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $sudo dpkg --add-architecture i386
      fresh=""
    fi ;;
esac
# Another apt-get may hold the lock for a while: wait for it rather than fail.
if [ "$fresh" != 1 ]; then
  $sudo apt-get -o DPkg::Lock::Timeout=900 update
fi
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y $recommends $missing
