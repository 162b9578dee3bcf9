# Shell functions for the Windows build and its Wine sessions, sourced by
# scripts/build-windows.sh, scripts/test-windows.sh, scripts/wine-session.sh
# and scripts/screenshots.sh: the build folders and their one configuration
# each, a private 32-bit prefix, COM ports mapped to simulated boards on
# pseudo-terminals, a wineserver that no pty can hang up, a virtual X
# display with a window manager, a folder as an operator has it, and waits
# for a window or for the exe to end that give up after a bound instead of
# hanging.
#
# Environment: VELMORA8_DISPLAY, the number of the virtual X display to start
# (default 91; it must be free).

ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
DISPLAY_NUMBER=${VELMORA8_DISPLAY:-91}
# shellcheck source=jobs.sh
. "$ROOT/scripts/jobs.sh"
BOARD_PIDS=()

# The Windows build, one configuration per folder, so that no script flips
# another's cache: build-win32/ holds the exe and the zip for operators
# (Release, no tests), build-win32-tests/ the exe with the test programs and
# the benchmark. Configures the one asked for (release or tests) and names it
# in WIN_BUILD.
# windows_build_folder names the folder alone.
windows_build_folder() {
  case "$1" in
    release) WIN_BUILD="$ROOT/build-win32" ;;
    tests) WIN_BUILD="$ROOT/build-win32-tests" ;;
    *) echo "windows_build_folder: release or tests, not $1" >&2; return 2 ;;
  esac
}

configure_windows_build() {
  local -a options=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i686-w64-mingw32.cmake"
    -DVELMORA8_GUI=ON -DVELMORA8_WERROR=ON)
  windows_build_folder "$1"
  case "$1" in
    release) options+=(-DCMAKE_BUILD_TYPE=Release -DVELMORA8_BENCH=OFF -DVELMORA8_TESTS=OFF) ;;
    tests) options+=(-DVELMORA8_BENCH=ON -DVELMORA8_TESTS=ON) ;;
  esac
  cmake -S "$ROOT" -B "$WIN_BUILD" "${options[@]}" >/dev/null
}

say() { printf '== %s\n' "$*"; }

# A folder as an operator has it: the firmware file and the choice of COM1.
operator_folder() {
  mkdir -p "$1"
  cp "$ROOT/scripts/demo/Velmora8-demo.hex" "$1/Velmora8.hex"
  printf '1\r\n' >"$1/Velmora8.cfg"
}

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

# One session at a time on a prefix. Its COM mapping and its wineserver are
# the session's own: a second session would point COM1 at its own board under
# the first one's programs, and its end (stop_session's wineserver -k) would
# stop every program the first still runs on that server, with status 1. So
# a session holds a lock on the prefix from here until it and its wineserver
# have ended, and a second one waits for it.
lock_prefix() {
  exec {PREFIX_LOCK}>"$WINEPREFIX.lock"
  if ! flock -n "$PREFIX_LOCK"; then
    say "waiting for the other session on $WINEPREFIX to end"
    flock "$PREFIX_LOCK"
  fi
}

# A private 32-bit prefix in the build folder: the operator's own ~/.wine is
# not touched. Mono and Gecko are not wanted and would be offered otherwise.
prepare_prefix() {
  export WINEPREFIX="$WIN_BUILD/wine-prefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  lock_prefix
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

# A virtual X display, VELMORA8_DISPLAY, of the size given (default as large
# as a screen of 200 %, where the help window is 1148 pixels wide and a
# window that would stick out is pushed back); DISPLAY names it from then on.
# The one way the scripts start Xvfb; stop_session stops it.
start_x_server() {
  local size=${1:-2560x1600}
  export DISPLAY=":$DISPLAY_NUMBER"
  if [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ]; then
    echo "display $DISPLAY is in use; set VELMORA8_DISPLAY to a free number" >&2
    exit 1
  fi
  Xvfb "$DISPLAY" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $DISPLAY" >&2; exit 1; }
}

stop_x_server() {
  for pid in ${OPENBOX_PID:-} ${XVFB_PID:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  OPENBOX_PID= XVFB_PID=
}

# The display the windows open on, with a window manager for their frames.
start_display() {
  start_x_server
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

# Brings the window to the front and waits until it is there, ten seconds
# at most: xdotool's --sync alone waits without end for a window that never
# becomes active.
activate_window() {
  timeout 10 xdotool windowactivate --sync "$1"
}

# Waits for the exe started in the background as PID (a child of this
# shell), told to close, to end: SECONDS at most, then it is killed. Returns
# its exit status, or 124 when it had to be killed.
wait_for_exe() {
  local pid=$1 seconds=$2 status=0
  if ! timeout "$seconds" tail --pid="$pid" -f /dev/null; then
    echo "the exe did not end within ${seconds}s" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 124
  fi
  wait "$pid" || status=$?
  return "$status"
}

stop_session() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  stop_x_server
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
