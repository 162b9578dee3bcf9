#!/usr/bin/env bash
# Makes the README's pictures of the four windows again, on a virtual X
# display (Xvfb), into docs/screenshots/. Builds what it needs in build/,
# the plain build's folder, leaving its settings as they are. Then the
# pictures of the Win32 windows (win32-*.png), ZANDRIVOLT.exe under Wine with
# a window manager, so that frames show (scripts/wine-session.sh). Both
# display on VELMORA8_DISPLAY (default 91; it must be free), one after the
# other.
#
#   scripts/screenshots.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=wine-lib.sh
. "$ROOT/scripts/wine-lib.sh"
build="${VELMORA8_BUILD_DIR:-$ROOT/build}"
output="$ROOT/docs/screenshots"

# shellcheck disable=SC2046
"$ROOT/scripts/ensure-packages.sh" $(cat "$ROOT/scripts/build-packages.txt") xvfb x11-utils

cmake -S "$ROOT" -B "$build"
cmake --build "$build" -j "$JOBS" --target velmora8_screenshots
mkdir -p "$output"

trap stop_x_server EXIT
trap 'exit 130' INT TERM
start_x_server 1024x768
runtime=$(mktemp -d)
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" "$build/tests/gui/velmora8_screenshots" "$output"
rmdir "$runtime"
stop_x_server
trap - EXIT

"$ROOT/scripts/wine-session.sh" screenshots
