#!/bin/sh
# Builds ZANDRIVOLT and starts it against the simulated Velmora8.
#
#   scripts/run-demo.sh          demo: a folder build-demo/demo with a sample
#                                Velmora8.hex and Velmora8.cfg (COM1), the
#                                simulated board on a pseudo-terminal linked
#                                there as COM1, the tool started in that folder
#   scripts/run-demo.sh --real   builds and starts the tool in the current
#                                folder, for a real board on COM1 or COM2
#   scripts/run-demo.sh --wine   the demo with ZANDRIVOLT.exe, the Windows
#                                program, under Wine (build-win32/demo)
#
# Missing build tools and libraries are installed with apt-get (Debian 12).
set -eu

mode=demo
case "${1:-}" in
  "") ;;
  --real) mode=real ;;
  --wine) exec "$(cd "$(dirname "$0")" && pwd)/wine-session.sh" demo ;;
  # The comment at the top of this file, up to its first line of code.
  -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
  *) echo "usage: $0 [--real | --wine]" >&2; exit 2 ;;
esac

caller_dir=$(pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMORA8_BUILD_DIR:-$repo/build-demo}"
# shellcheck source=jobs.sh
. "$repo/scripts/jobs.sh"

# What a fresh Debian 12 needs to build the tool, its tests and its board.
# shellcheck disable=SC2046
"$repo/scripts/ensure-packages.sh" $(cat "$repo/scripts/build-packages.txt")

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$JOBS"

tool="$build/forms/qt/ZANDRIVOLT"

# The windows need a display; without one Qt only aborts with a hint at
# reinstalling. Say what is missing instead (the build stays as it is).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Built in $build, but there is no display to show ZANDRIVOLT on (neither DISPLAY" >&2
  echo "nor WAYLAND_DISPLAY is set): start this from a desktop session, or under a virtual" >&2
  echo "display (xvfb-run -a $0, from the package xvfb)." >&2
  exit 1
fi

if [ "$mode" = real ]; then
  cd "$caller_dir"
  exec "$tool"
fi

# The demo as the package zandrivolt-demo has it, with the programs just built
# and the folder kept.
VELMORA8_BOARD="$build/tools/velmora8-board" VELMORA8_TOOL="$tool" \
  VELMORA8_DEMO_FILE="$repo/scripts/demo/Velmora8-demo.hex" \
  exec "$repo/packaging/zandrivolt-demo" --folder "$build/demo"
