#!/usr/bin/env bash
# Runs every test of a build folder with ctest, JOBS at once (scripts/jobs.sh,
# VELMORA8_JOBS). The tests labelled slow and soak spend their minutes
# waiting (for the board's three minutes, a line's minute, a paced pty), not
# computing: they run beside the rest in WAITING_JOBS slots of their own, so
# that a two-core machine does not wait for them with the cores idle once the
# rest is done.
#   scripts/run-ctest.sh BUILD_FOLDER [CTEST OPTION...]
set -euo pipefail
# shellcheck source=jobs.sh
. "$(dirname "${BASH_SOURCE[0]}")/jobs.sh"
folder=$1
shift
waiting="$folder/waiting-tests.log"
ctest --test-dir "$folder" --output-on-failure -L 'slow|soak' -j "$WAITING_JOBS" "$@" >"$waiting" 2>&1 &
waiting_pid=$!
status=0
ctest --test-dir "$folder" --output-on-failure -LE 'slow|soak' -j "$JOBS" "$@" || status=$?
wait "$waiting_pid" || status=1
echo "== the waiting tests (labels slow and soak), run beside the others:"
cat "$waiting"
exit "$status"
