#!/usr/bin/env bash
# Builds ZANDRIVOLT.exe for 32-bit Windows with Debian's mingw-w64 (i686,
# posix thread model, linked statically, GUI subsystem) into
# build-win32/ZANDRIVOLT.exe, and the operators' zip beside it
# (build-win32/ZANDRIVOLT-<version>-win32.zip). Installs the cross compilers
# when they are missing.
#
#   scripts/build-windows.sh [--tests]   --tests builds build-win32-tests/
#                                        instead: the exe with the test programs
#                                        and the benchmark, as
#                                        scripts/test-windows.sh runs them
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=wine-lib.sh
. "$ROOT/scripts/wine-lib.sh"
KIND=release
[ "${1:-}" = --tests ] && KIND=tests

"$ROOT/scripts/ensure-packages.sh" g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
  binutils-mingw-w64-i686 $([ "$KIND" = tests ] && echo googletest)

configure_windows_build "$KIND"
# The build makes the zip too (the target operator_zip).
cmake --build "$WIN_BUILD" -j "$JOBS"
ls -l "$WIN_BUILD/ZANDRIVOLT.exe" "$WIN_BUILD"/ZANDRIVOLT-*-win32.zip
