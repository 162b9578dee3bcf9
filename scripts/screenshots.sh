#!/bin/sh
# Makes the README's pictures of the four windows again, on a virtual X
# display (Xvfb), into docs/screenshots/. Builds what it needs in build/,
# the plain build's folder, leaving its settings as they are. Then the
# pictures of the Win32 windows (win32-*.png), ZANDRIVOLT.exe under Wine with
# a window manager, so that frames show (scripts/wine-session.sh;
# VELMORA8_DISPLAY names its display).
#
#   scripts/screenshots.sh
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA8_BUILD_DIR:-$repo/build}"
output="$repo/docs/screenshots"

# shellcheck disable=SC2046
"$repo/scripts/ensure-packages.sh" $(cat "$repo/scripts/build-packages.txt") xvfb

cmake -S "$repo" -B "$build"
cmake --build "$build" -j "$(nproc)" --target velmora8_screenshots
mkdir -p "$output"

# A display number nobody uses: the first free one from 99 up.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
tries=0
until [ -e "/tmp/.X11-unix/X$display" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 50 ] || { echo "Xvfb did not start." >&2; exit 1; }
  sleep 0.1
done

runtime=$(mktemp -d)
DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" \
  "$build/tests/gui/velmora8_screenshots" "$output"
rmdir "$runtime"

"$repo/scripts/wine-session.sh" screenshots
