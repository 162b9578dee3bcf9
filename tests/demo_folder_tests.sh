#!/bin/sh
# zandrivolt-demo in a kept folder, started twice, the second time over the
# first run's files: each time the tool starts only once COM1 leads to the
# pseudo-terminal of this run's board, and the demo names that terminal.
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
[ "$failed" -eq 0 ] && echo "ok: three runs in one kept folder"
exit "$failed"
