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

# What a fresh Debian 12 needs to build the tool, its tests and its board.
# shellcheck disable=SC2046
"$repo/scripts/ensure-packages.sh" $(cat "$repo/scripts/build-packages.txt")

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

tool="$build/forms/qt/ZANDRIVOLT"

if [ "$mode" = real ]; then
  cd "$caller_dir"
  exec "$tool"
fi

demo="$build/demo"
mkdir -p "$demo"
cp "$repo/scripts/demo/Velmora8.hex" "$demo/Velmora8.hex"
printf '1\r\n' > "$demo/Velmora8.cfg"
rm -f "$demo/COM1" "$demo/received.txt"

board_out="$demo/board.out"
"$build/tools/velmora8-board" --link "$demo/COM1" --record "$demo/received.txt" --pace-9600 \
  > "$board_out" &
board=$!
trap 'kill "$board" 2>/dev/null || true; wait "$board" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

# The board prints its pseudo-terminal's path once the COM1 link is in place.
tries=0
while [ ! -s "$board_out" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 50 ] || ! kill -0 "$board" 2>/dev/null; then
    echo "The simulated board did not start." >&2
    exit 1
  fi
  sleep 0.1
done
echo "Simulated Velmora8 on $(head -n 1 "$board_out"), linked as $demo/COM1"
echo "Lines the board receives are written to $demo/received.txt"

cd "$demo"
"$tool"
