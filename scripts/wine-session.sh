#!/usr/bin/env bash
# ZANDRIVOLT.exe shown to people under Wine, in a session of its own
# (scripts/wine-lib.sh: a private prefix in build-win32/, a simulated board
# behind COM1):
#
#   scripts/wine-session.sh demo          the exe under Wine against a simulated
#                                         board on COM1 (pace of 9600 baud), in
#                                         build-win32/demo, on the current DISPLAY
#                                         (or a virtual one when there is none)
#   scripts/wine-session.sh screenshots   pictures of the four Win32 windows into
#                                         docs/screenshots/win32-*.png, at 96, 120
#                                         and 144 dpi (win32-*-120dpi.png, ...)
#                                         and in high contrast
#                                         (win32-*-high-contrast.png)
#
# Environment: VELMORA8_DISPLAY, the number of the virtual X display to start
# (default 91; it must be free).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=wine-lib.sh
. "$ROOT/scripts/wine-lib.sh"
# Both sessions show the Release exe, as operators get it.
windows_build_folder release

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
  if [ $# -ge 4 ]; then timeout 10 xdotool windowmove --sync "$window" "$3" "$4" 2>/dev/null || true; fi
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
  activate_window "$main"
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
  activate_window "$main"
  xdotool key F10 Right Return
  shoot Hilfe "$output/win32-help-window$suffix.png"
  xdotool key Return
  activate_window "$main"
  xdotool key F10 Right Right Return
  shoot Info "$output/win32-info-window$suffix.png"
  xdotool key Return
  activate_window "$main"
  xdotool key alt+F4
  wait_for_exe "$exe_pid" 20
}

# The four windows with high contrast on, in Windows' "High Contrast Black"
# (the preview program says high contrast is on, which Wine cannot), each
# moved to a free place of the screen first and the main window last.
shoot_high_contrast() {
  local folder=$1 output=$2 main preview="$WIN_BUILD/forms/win32/velmora8_high_contrast_preview.exe"
  cmake --build "$WIN_BUILD" -j "$JOBS" --target velmora8_high_contrast_preview >/dev/null
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  (cd "$folder" && exec wine "$preview") &
  local exe_pid=$!
  main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Download-Manager' | head -1)
  timeout 20 xdotool search --sync --onlyvisible --name '^Info$' >/dev/null
  shoot RS232 "$output/win32-interface-dialog-high-contrast.png" 1300 700
  shoot Hilfe "$output/win32-help-window-high-contrast.png" 1300 60
  shoot Info "$output/win32-info-window-high-contrast.png" 1900 700
  sleep 0.4
  shoot_window "$main" "$output/win32-main-window-high-contrast.png"
  activate_window "$main"
  xdotool key alt+F4
  wait_for_exe "$exe_pid" 20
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
  # As on most laptops, at 125 %.
  shoot_windows "$folder" "$output" 120 "-120dpi"
  # As on a laptop at 150 %.
  shoot_windows "$folder" "$output" 144 "-144dpi"
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  shoot_high_contrast "$folder" "$output"
  rm -rf "$folder"
}

case "${1:-}" in
  demo) run_demo ;;
  screenshots) run_screenshots ;;
  *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
