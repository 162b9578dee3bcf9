#!/usr/bin/env bash
# Builds ZANDRIVOLT.exe and the tests for 32-bit Windows with mingw-w64 and
# runs them under Wine, against two simulated boards that run natively behind
# COM1 and COM2: the engine's tests, the windows driven through their message
# loop on a virtual X display (Xvfb with openbox, so windows get frames), a
# check of the DLLs the exe imports, the events velmora8-load.exe printed in
# the engine's tests checked against their schema, one end-to-end case
# that starts the exe in a folder with Velmora8.hex and drives it with key
# presses from outside, and both programs beside a planted winmm.dll and
# bcrypt.dll, which they must not load. Installs what it needs on Debian (mingw-w64, GoogleTest's sources,
# 32-bit Wine, Xvfb, openbox, xdotool). Exits non-zero when any part fails.
#
#   scripts/test-windows.sh [gtest options, e.g. --gtest_filter=Win32Link.*]
#   scripts/test-windows.sh --bench [--lines]   prints the Win32 window's figures
#                                     instead (--lines: the pause's and the
#                                     download's only)
#
# Environment: VELMORA8_NATIVE_BUILD, the native build folder that holds the
# board program (default: build-test, as scripts/test.sh makes it; a private
# one under build-win32-tests when that does not exist); VELMORA8_TEST_TIMEOUT,
# seconds for each test program (default 600); VELMORA8_DISPLAY, the number
# of the X display to start (default 91; it must be free).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TEST_TIMEOUT=${VELMORA8_TEST_TIMEOUT:-600}

# shellcheck source=wine-lib.sh
. "$ROOT/scripts/wine-lib.sh"
windows_build_folder tests

install_missing() {
  "$ROOT/scripts/ensure-packages.sh" g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
    googletest wine wine32:i386 xvfb openbox xdotool x11-utils python3-jsonschema
}

cross_build() {
  configure_windows_build tests
  say "cross-building for 32-bit Windows in $WIN_BUILD"
  cmake --build "$WIN_BUILD" -j "$JOBS" --target velmora8_tests velmora8_window_tests \
    velmora8_win32_bench ZANDRIVOLT operator_zip velmora8-load
  TESTS_EXE="$WIN_BUILD/tests/win32/velmora8_tests.exe"
  WINDOW_TESTS_EXE="$WIN_BUILD/tests/win32/velmora8_window_tests.exe"
  EXE="$WIN_BUILD/ZANDRIVOLT.exe"
  BENCH_EXE="$WIN_BUILD/bench/win32/velmora8_win32_bench.exe"
}

# The exe is copied alone onto a PC: every DLL it imports must be one that
# Windows itself ships.
check_imports() {
  local dlls unknown=""
  dlls=$(i686-w64-mingw32-objdump -p "$EXE" | sed -n 's/^[[:space:]]*DLL Name: //p')
  say "ZANDRIVOLT.exe imports: $(echo $dlls)"
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll|user32.dll|gdi32.dll|comctl32.dll|msvcrt.dll|winmm.dll|advapi32.dll) ;;
      *) unknown="$unknown $dll" ;;
    esac
  done
  if [ -n "$unknown" ]; then
    echo "ZANDRIVOLT.exe imports DLLs that Windows does not ship:$unknown" >&2
    return 1
  fi
}

# Runs one Windows test program under Wine; its status goes to FAILED.
run_tests() {
  local exe=$1
  shift
  say "running $(basename "$exe") under Wine"
  local status=0
  timeout "$TEST_TIMEOUT" wine "$exe" --gtest_color=no "$@" || status=$?
  if [ "$status" -eq 124 ]; then echo "$(basename "$exe") took longer than ${TEST_TIMEOUT}s" >&2; fi
  [ "$status" -eq 0 ] || FAILED=1
}

# Native DLLs first, as Windows takes a DLL that is no KnownDLL from the
# exe's folder: what a planted winmm.dll or bcrypt.dll needs to be loaded.
PLANTED_OVERRIDES="mscoree,mshtml=;winmm,bcrypt=n,b"

# A winmm.dll and a bcrypt.dll planted in the folder (the "planted DLL"
# source, each leaving a file planted-<name> once loaded); a control
# program that imports both at its start must load them, or Wine does not
# look beside the exe and nothing could be told.
plant_dlls() {
  local folder=$1 cc=i686-w64-mingw32-gcc-posix dll
  for dll in winmm bcrypt; do
    "$cc" -shared -O2 -Wall -Wl,--kill-at "-DPLANTED_${dll^^}" "-DPLANTED_MARK=\"planted-$dll\"" \
      -o "$folder/$dll.dll" "$ROOT/tests/win32/planted_dll.c" || return 1
  done
  "$cc" -O2 -Wall -static -o "$folder/control.exe" "$ROOT/tests/win32/planted_dll_control.c" \
    -lwinmm -lbcrypt || return 1
  (cd "$folder" && WINEDLLOVERRIDES=$PLANTED_OVERRIDES wine control.exe) || true
  if [ ! -e "$folder/planted-winmm" ] || [ ! -e "$folder/planted-bcrypt" ]; then
    echo "planted DLLs: the control program did not load them" >&2
    return 1
  fi
  rm -f "$folder/control.exe" "$folder"/planted-*
}

# None of the planted DLLs was loaded by what ran in the folder.
no_planted_dll_loaded() {
  local folder=$1 what=$2 mark status=0
  for mark in "$folder"/planted-*; do
    [ -e "$mark" ] || continue
    echo "$what loaded the planted $(basename "$mark" | sed 's/^planted-//').dll" >&2
    status=1
  done
  return "$status"
}

# velmora8-load.exe copied beside planted DLLs and run there: a download
# (the timer calls of winmm) with a record (bcrypt's random run id and
# hash) must take the system's DLLs.
planted_dlls_loader() {
  say "planted DLLs beside velmora8-load.exe"
  local folder status=0
  folder=$(mktemp -d "${TMPDIR:-/tmp}/velmora8-planted-XXXXXX")
  operator_folder "$folder"
  : >"$BOARDS/port1/options"
  if ! plant_dlls "$folder"; then FAILED=1; rm -rf "$folder"; return; fi
  cp "$WIN_BUILD/loader/velmora8-load.exe" "$folder/"
  (cd "$folder" && WINEDLLOVERRIDES=$PLANTED_OVERRIDES timeout 120 wine velmora8-load.exe \
    --port COM1 --wait 20 --log loads.log) >"$folder/out.txt" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || ! grep -q '"sha256":"[0-9a-f]\{64\}"' "$folder/loads.log"; then
    echo "planted DLLs: velmora8-load.exe did not load the board (exit $status)" >&2
    cat "$folder/out.txt" >&2
    status=1
  fi
  no_planted_dll_loaded "$folder" velmora8-load.exe || status=1
  rm -rf "$folder"
  if [ "$status" -eq 0 ]; then say "planted DLLs: velmora8-load.exe passed"; else FAILED=1; fi
}

# The operator's way: ZANDRIVOLT.exe started in a folder with Velmora8.hex
# and Velmora8.cfg (COM1), Enter to start the download, Enter on the success
# box, Alt+F4 to close. The board behind COM1 must have received the file.
end_to_end() {
  say "end to end: ZANDRIVOLT.exe under Wine, driven by key presses"
  local folder status=0 main box
  folder=$(mktemp -d "${TMPDIR:-/tmp}/velmora8-e2e-XXXXXX")
  operator_folder "$folder"
  : >"$BOARDS/port1/options"
  # The operator's folder may hold DLLs of others: the download must not
  # load them.
  plant_dlls "$folder" || status=1
  (cd "$folder" && WINEDLLOVERRIDES=$PLANTED_OVERRIDES exec wine "$EXE") &
  local exe_pid=$!
  main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Download-Manager' | head -1) || true
  if [ -z "$main" ]; then
    echo "end to end: the main window did not open" >&2
    FAILED=1; kill "$exe_pid" 2>/dev/null || true; wait "$exe_pid" 2>/dev/null || true
    rm -rf "$folder"; return
  fi
  activate_window "$main" 2>/dev/null || true
  xdotool key --clearmodifiers Return
  box=$(timeout 60 xdotool search --sync --onlyvisible --name '^Information$' | head -1) || true
  if [ -z "$box" ]; then echo "end to end: no success box" >&2; status=1; fi
  if ! diff <(tr -d '\r' <"$folder/Velmora8.hex") "$BOARDS/port1/record" >/dev/null; then
    echo "end to end: the board did not receive Velmora8.hex line for line" >&2
    status=1
  fi
  [ -n "$box" ] && xdotool key --clearmodifiers Return
  timeout 10 xdotool search --sync --onlyvisible --name '^Download-Manager' >/dev/null || true
  activate_window "$main" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
  local exit_status=0
  wait_for_exe "$exe_pid" 20 || exit_status=$?
  if [ "$exit_status" -ne 0 ]; then echo "end to end: exit status $exit_status" >&2; status=1; fi
  no_planted_dll_loaded "$folder" ZANDRIVOLT.exe || status=1
  rm -rf "$folder"
  if [ "$status" -eq 0 ]; then say "end to end: passed"; else FAILED=1; fi
}

# COM3 is a line that takes nothing: a pseudo-terminal whose other side
# nobody reads, like a driver held up by flow control that never clears.
start_stalled_line() {
  mkdir -p "$BOARDS/port3"
  python3 -c '
import os, pty, signal, sys
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
signal.sigwait([signal.SIGTERM, signal.SIGINT])
' "$BOARDS/port3/tty" &
  BOARD_PIDS+=($!)
  wait_for_link "$BOARDS/port3/tty" "the stalled line"
}

map_ports() {
  map_ports_to 1 "$BOARDS/port1/tty" 2 "$BOARDS/port2/tty" 3 "$BOARDS/port3/tty"
}

start_boards() {
  for n in 1 2; do
    mkdir -p "$BOARDS/port$n"
    "$BOARD" --control "$BOARDS/port$n" --link "$BOARDS/port$n/tty" \
      >"$BOARDS/board$n.out" 2>"$BOARDS/board$n.err" &
    BOARD_PIDS+=($!)
  done
  for n in 1 2; do
    wait_for_link "$BOARDS/port$n/tty" "board $n" "$BOARDS/board$n.err"
  done
}

# The events and log records the loader's tests read, against the events'
# schema. None at all is a fault, unless the tests given were a chosen few.
check_collected_events() {
  local collected="$BOARDS/collected-events.jsonl"
  if [ ! -s "$collected" ]; then
    [ "$1" -gt 0 ] && return 0
    echo "the loader's tests left no events for the schema check" >&2
    return 1
  fi
  say "velmora8-load.exe's events and records against the schema"
  python3 "$ROOT/tests/validate_events.py" "$ROOT/docs/velmora8-load.schema.json" "$collected"
}

# A signed job for the CNG check, made here with OpenSSL at run time: a
# firmware file, a job naming it, its signature with the release key, with
# another P-256 key and with a P-384 key, and the public keys.
make_signed_job() {
  local job="$BOARDS/job"
  mkdir -p "$job"
  (
    cd "$job"
    printf ':0100000011EE\r\n:0100010022DC\r\n:00000001FF\r\n' >firmware.hex
    printf '{"schema": 1, "file": "firmware.hex", "sha256": "%s"}\n' \
      "$(sha256sum firmware.hex | cut -d' ' -f1)" >job.json
    for key in release:prime256v1 other:prime256v1 p384:secp384r1; do
      openssl ecparam -name "${key#*:}" -genkey -noout -out "${key%%:*}.pem" 2>/dev/null
      openssl ec -in "${key%%:*}.pem" -pubout -out "${key%%:*}-public.pem" 2>/dev/null
    done
    mv release-public.pem public.pem
    openssl dgst -sha256 -sign release.pem -out job.json.sig job.json
    openssl dgst -sha256 -sign other.pem -out job.json.other-sig job.json
    openssl dgst -sha256 -sign p384.pem -out job.json.p384-sig job.json
  )
}

install_missing
build_board
cross_build
FAILED=0
check_imports || FAILED=1
prepare_prefix

BOARD_PIDS=()
BOARDS=$(mktemp -d "${TMPDIR:-/tmp}/velmora8-boards-XXXXXX")
trap stop_session EXIT
map_ports
start_boards
start_stalled_line
start_display
start_wineserver
make_signed_job

# The test programs find the boards' folders through Wine's drive Z:.
export VELMORA8_BOARDS="Z:${BOARDS//\//\\}"
# The loader's tests start velmora8-load.exe by this path.
export VELMORA8_LOADER="Z:${WIN_BUILD//\//\\}\\loader\\velmora8-load.exe"
# The signed job's files, made above.
export VELMORA8_SIGNED_JOB="Z:${BOARDS//\//\\}\\job"
# ... and collect their events and records here for the schema check.
export VELMORA8_COLLECTED_EVENTS="Z:${BOARDS//\//\\}\\collected-events.jsonl"
if [ "${1:-}" = --bench ]; then
  # Started once, so that the wineserver is up and its process known.
  wine cmd /c exit >/dev/null 2>&1 || true
  export VELMORA8_WINESERVER_PID
  VELMORA8_WINESERVER_PID=$(wineserver_pid)
  say "running $(basename "$BENCH_EXE") under Wine (wineserver ${VELMORA8_WINESERVER_PID:-not found})"
  timeout "$TEST_TIMEOUT" wine "$BENCH_EXE" "${@:2}"
  exit $?
fi
run_tests "$TESTS_EXE" "$@"
check_collected_events $# || FAILED=1
run_tests "$WINDOW_TESTS_EXE" "$@"
[ $# -eq 0 ] && end_to_end
[ $# -eq 0 ] && planted_dlls_loader
exit "$FAILED"
