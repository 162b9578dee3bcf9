#!/usr/bin/env bash
# One Wine session for the Windows build: a private 32-bit prefix in
# build-win32/, COM ports mapped to simulated boards on pseudo-terminals, a
# wineserver that no pty can hang up, and a virtual X display with a window
# manager. scripts/test-windows.sh sources it for its tests; run directly it
# shows ZANDRIVOLT.exe to people:
#
#   scripts/wine-session.sh demo          the exe under Wine against a simulated
#                                         board on COM1 (pace of 9600 baud), in
#                                         build-win32/demo, on the current DISPLAY
#                                         (or a virtual one when there is none)
#   scripts/wine-session.sh screenshots   pictures of the four Win32 windows into
#                                         docs/screenshots/win32-*.png, at 96 and
#                                         at 144 dpi (win32-*-144dpi.png)
#
# Environment: VELMORA8_DISPLAY, the number of the virtual X display to start
# (default 91; it must be free).
set -euo pipefail

ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
WIN_BUILD="$ROOT/build-win32"
DISPLAY_NUMBER=${VELMORA8_DISPLAY:-91}
JOBS=$(( $(nproc) < 8 ? $(nproc) : 8 ))
BOARD_PIDS=()

say() { printf '== %s\n' "$*"; }

# Waits up to five seconds for the link a board makes to its pty; when it
# does not come, says that what did not start, shows the file errors (if
# given) and fails.
wait_for_link() {
  local link=$1 what=$2 errors=${3:-}
  for _ in $(seq 100); do
    [ -L "$link" ] && return 0
    sleep 0.05
  done
  echo "$what did not start" >&2
  [ -n "$errors" ] && cat "$errors" >&2
  exit 1
}

# The board program runs natively: take the native build's, building it if
# need be.
build_board() {
  local native=${VELMORA8_NATIVE_BUILD:-$ROOT/build-test}
  if [ ! -f "$native/CMakeCache.txt" ]; then
    native="$WIN_BUILD/native-board"
    if [ ! -f "$native/CMakeCache.txt" ]; then
      say "configuring a native build for the board program in $native"
      cmake -S "$ROOT" -B "$native" -DVELMORA8_GUI=OFF -DVELMORA8_TESTS=OFF \
        -DVELMORA8_BENCH=OFF >/dev/null
    fi
  fi
  say "building velmora8-board in $native"
  cmake --build "$native" --target velmora8-board -j "$JOBS" >/dev/null
  BOARD="$native/tools/velmora8-board"
  [ -x "$BOARD" ] || { echo "no board program at $BOARD" >&2; exit 1; }
}

# A private 32-bit prefix in the build folder: the operator's own ~/.wine is
# not touched. Mono and Gecko are not wanted and would be offered otherwise.
prepare_prefix() {
  export WINEPREFIX="$WIN_BUILD/wine-prefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "creating the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
}

# COMn is the registry's entry, pointing at the link the board keeps to its
# pseudo-terminal. Wine rewrites dosdevices/comN from these entries whenever
# wineserver starts, so a link of our own there would not last.
#   map_ports_to N PATH [N PATH ...]
map_ports_to() {
  while [ $# -ge 2 ]; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1
    shift 2
  done
  wineserver -w
}

# The display the windows open on, with a window manager for their frames;
# as large as a screen of 200 %, where the help window is 1148 pixels wide
# and a window that would stick out is pushed back.
start_display() {
  export DISPLAY=":$DISPLAY_NUMBER"
  if [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ]; then
    echo "display $DISPLAY is in use; set VELMORA8_DISPLAY to a free number" >&2
    exit 1
  fi
  Xvfb "$DISPLAY" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY" >&2; exit 1; }
  openbox >/dev/null 2>&1 &
  OPENBOX_PID=$!
}

# wineserver opens the devices for its clients. Were it a session leader (it
# makes itself one when it starts as a daemon), the first pty it opened would
# become its controlling terminal, and the board closing its side would hang
# it up. So it runs in the foreground under a shell that leads the session.
start_wineserver() {
  setsid sh -c 'wineserver -f -p3 & wait' </dev/null >/dev/null 2>&1 &
  # Its socket lives in a folder named after the prefix's device and inode,
  # under /tmp/.wine-UID or (Debian's) a wine-XXXXXX folder of TMPDIR. A wine
  # started before it is there would start a daemon of its own.
  local server socket
  server="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
  for _ in $(seq 200); do
    for socket in "/tmp/.wine-$(id -u)/$server/socket" "${TMPDIR:-/tmp}"/wine-*/"$server/socket"; do
      [ -S "$socket" ] && return 0
    done
    sleep 0.05
  done
  echo "wineserver did not start (no $server/socket)" >&2
  exit 1
}

# The wineserver of this prefix: it works in its server folder.
wineserver_pid() {
  local pid
  for pid in $(pgrep -x wineserver32; pgrep -x wineserver64; pgrep -x wineserver); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in
      */server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")) echo "$pid"; return ;;
    esac
  done
}

stop_session() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  for pid in ${OPENBOX_PID:-} ${XVFB_PID:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for pid in "${BOARD_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -n "${BOARDS:-}" ] && rm -rf "$BOARDS"
}


# The board program, paced like a 9600 baud line, behind COM1, recording what
# it receives in record.
start_paced_board() {
  local record=$1
  mkdir -p "$BOARDS/port1"
  "$BOARD" --link "$BOARDS/port1/tty" --record "$record" --pace-9600 >"$BOARDS/board1.out" &
  BOARD_PIDS+=($!)
  wait_for_link "$BOARDS/port1/tty" "the board"
}

# Everything up to a running wineserver with a board behind COM1.
prepare_session() {
  "$ROOT/scripts/build-windows.sh" >/dev/null
  EXE="$WIN_BUILD/ZANDRIVOLT.exe"
  build_board
  prepare_prefix
  BOARDS=$(mktemp -d "${TMPDIR:-/tmp}/velmora8-boards-XXXXXX")
  trap stop_session EXIT
  trap 'exit 130' INT TERM
  start_paced_board "$1"
  map_ports_to 1 "$BOARDS/port1/tty"
}

# A folder as an operator has it: the firmware file and the choice of COM1.
operator_folder() {
  mkdir -p "$1"
  cp "$ROOT/scripts/demo/Velmora8-demo.hex" "$1/Velmora8.hex"
  printf '1\r\n' >"$1/Velmora8.cfg"
}

run_demo() {
  local demo="$WIN_BUILD/demo"
  operator_folder "$demo"
  rm -f "$demo/received.txt"
  prepare_session "$demo/received.txt"
  if [ -z "${DISPLAY:-}" ]; then start_display; fi
  start_wineserver
  say "ZANDRIVOLT.exe in $demo, the simulated board behind COM1"
  say "lines the board receives go to $demo/received.txt"
  (cd "$demo" && wine "$EXE")
}

# A window with the frame the window manager gave it, as the screen shows it.
shoot_window() {
  local window=$1 file=$2 x y width height left right top bottom
  x=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
  width=$(xwininfo -id "$window" | sed -n 's/.*Width: *//p')
  height=$(xwininfo -id "$window" | sed -n 's/.*Height: *//p')
  IFS=', ' read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
    sed -n 's/.*= *//p')
  xwd -silent -root | convert xwd:- -crop \
    "$((width + ${left:-0} + ${right:-0}))x$((height + ${top:-0} + ${bottom:-0}))+$((x - ${left:-0}))+$((y - ${top:-0}))" \
    +repage "$file"
  say "$(basename "$file")"
}

# The visible window titled exactly title, once it has had its first paint.
# Under Wine with openbox a small window shown over the main window stays
# black on the screen although it has painted itself (its pixels read back
# right in the program); moved off the main window it shows. So such a
# window is taken at a free place of the screen, given as x y.
shoot() {
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
  if [ $# -ge 4 ]; then xdotool windowmove --sync "$window" "$3" "$4" 2>/dev/null || true; fi
  sleep 0.4
  shoot_window "$window" "$2"
}

# The exe started in folder at the prefix's density (LogPixels, dots per
# inch), its four windows and the success box shot into output, each file
# named win32-<window><suffix>.png.
shoot_windows() {
  local folder=$1 output=$2 dpi=$3 suffix=$4 main
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  (cd "$folder" && exec wine "$EXE") &
  local exe_pid=$!
  main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Download-Manager' | head -1)
  xdotool windowactivate --sync "$main"
  xdotool key Return
  # Halfway through the sample file at the pace of the line.
  sleep 0.8
  shoot_window "$main" "$output/win32-main-window$suffix.png"
  shoot Information "$output/win32-message-box$suffix.png" 1300 60
  xdotool key Return
  sleep 0.3
  xdotool key F10 Down Return
  shoot RS232 "$output/win32-interface-dialog$suffix.png" 1300 700
  xdotool key Escape
  xdotool windowactivate --sync "$main"
  xdotool key F10 Right Return
  shoot Hilfe "$output/win32-help-window$suffix.png"
  xdotool key Return
  xdotool windowactivate --sync "$main"
  xdotool key F10 Right Right Return
  shoot Info "$output/win32-info-window$suffix.png"
  xdotool key Return
  xdotool windowactivate --sync "$main"
  xdotool key alt+F4
  wait "$exe_pid"
}

run_screenshots() {
  local output="$ROOT/docs/screenshots" folder
  "$ROOT/scripts/ensure-packages.sh" xvfb openbox xdotool x11-apps x11-utils imagemagick
  folder=$(mktemp -d "${TMPDIR:-/tmp}/velmora8-shots-XXXXXX")
  operator_folder "$folder"
  prepare_session "$folder/received.txt"
  start_display
  start_wineserver
  mkdir -p "$output"
  shoot_windows "$folder" "$output" 96 ""
  # As on a laptop at 150 %.
  shoot_windows "$folder" "$output" 144 "-144dpi"
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  rm -rf "$folder"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    demo) run_demo ;;
    screenshots) run_screenshots ;;
    *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
fi
