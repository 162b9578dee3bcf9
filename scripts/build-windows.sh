#!/usr/bin/env bash
# Builds ZANDRIVOLT.exe for 32-bit Windows with Debian's mingw-w64 (i686,
# posix thread model, linked statically, GUI subsystem) into
# build-win32/ZANDRIVOLT.exe, and the operators' zip beside it
# (build-win32/ZANDRIVOLT-<version>-win32.zip). Installs the cross compilers
# when they are missing.
#
#   scripts/build-windows.sh [--tests]   --tests also builds the test programs
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WIN_BUILD="$ROOT/build-win32"
TESTS=OFF
[ "${1:-}" = --tests ] && TESTS=ON

"$ROOT/scripts/ensure-packages.sh" g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
  binutils-mingw-w64-i686 $([ "$TESTS" = ON ] && echo googletest)

cmake -S "$ROOT" -B "$WIN_BUILD" \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i686-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA8_GUI=ON -DVELMORA8_BENCH="$TESTS" -DVELMORA8_TESTS="$TESTS" -DVELMORA8_WERROR=ON \
  >/dev/null
# The build makes the zip too (the target operator_zip).
cmake --build "$WIN_BUILD" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))"
ls -l "$WIN_BUILD/ZANDRIVOLT.exe" "$WIN_BUILD"/ZANDRIVOLT-*-win32.zip
