#!/bin/sh
# zandrivolt-demo in a kept folder, started twice, the second time over the
# first run's files: each time the tool starts only once COM1 leads to the
# pseudo-terminal of this run's board, and the demo names that terminal.
# Then in a temporary folder, with its output piped into head and a tool
# that dies as ZANDRIVOLT does without a display: the board and the folder
# are gone once it ends.
#
#   demo_folder_tests.sh DEMO BOARD DEMO_FILE
set -eu
demo=$1 board=$2 demo_file=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stands in for ZANDRIVOLT: notes where COM1 leads as the tool starts.
cat >"$work/tool" <<'TOOL'
#!/bin/sh
readlink COM1 >"$SEEN" 2>/dev/null || echo "no COM1" >"$SEEN"
TOOL
chmod +x "$work/tool"

failed=0
for run in 1 2 3; do
  # What a run before left, as if its board's pty had been another one.
  if [ "$run" -gt 1 ]; then echo /dev/pts/stale >"$work/demo/board.out"; fi
  SEEN="$work/seen" VELMORA8_BOARD="$board" VELMORA8_TOOL="$work/tool" \
    VELMORA8_DEMO_FILE="$demo_file" "$demo" --folder "$work/demo" >"$work/out"
  seen=$(cat "$work/seen")
  named=$(sed -n 's/^Simulated Velmora8 on \(.*\), linked as .*$/\1/p' "$work/out")
  case "$seen" in
    /dev/pts/[0-9]*) ;;
    *) echo "run $run: the tool started with COM1 at \"$seen\""; failed=1 ;;
  esac
  if [ "$named" != "$seen" ]; then
    echo "run $run: the demo named \"$named\", COM1 led to \"$seen\""
    failed=1
  fi
done
# Processes whose command line names a path under the folder given.
processes_in() {
  for cmdline in /proc/[0-9]*/cmdline; do
    if { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -qF "$1"; then
      echo "${cmdline%/cmdline}"
    fi
  done
}
# Stands in for ZANDRIVOLT with no display: a few lines, then an abort.
cat >"$work/dies" <<'TOOL'
#!/bin/sh
for line in 1 2 3 4 5 6; do echo "could not connect to display ($line)" >&2; done
kill -ABRT $$
TOOL
chmod +x "$work/dies"
mkdir "$work/tmp"
for run in 1 2 3; do
  TMPDIR="$work/tmp" VELMORA8_BOARD="$board" VELMORA8_TOOL="$work/dies" \
    VELMORA8_DEMO_FILE="$demo_file" "$demo" 2>&1 | head -n 2 >/dev/null
  left=$(processes_in "$work/tmp")
  if [ -n "$left" ]; then
    echo "piped into head, run $run: still running: $left"
    for process in $left; do kill "${process#/proc/}" 2>/dev/null || true; done
    failed=1
  fi
  if [ -n "$(ls -A "$work/tmp")" ]; then
    echo "piped into head, run $run: left behind: $(ls -A "$work/tmp")"
    rm -rf "${work:?}/tmp/"*
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "ok: three runs in one kept folder, three piped into head"
exit "$failed"
