# Sourced by the build and test scripts: how many processes they run at once.
# JOBS, the cap on compilers and on test processes that compute: every core,
# but no more than eight on a machine shared with others (a cross compiler or
# a sanitized one takes much memory); VELMORA8_JOBS sets another number.
# WAITING_JOBS, the slots of the tests labelled slow and soak, beside JOBS:
# they spend their minutes waiting (for the board's three minutes, a line's
# minute, a paced pty) and compute next to nothing, so they all run at once
# instead of holding JOBS's slots (four of them now; eight leave room).
# Plain sh, for the sh scripts too.
# shellcheck shell=sh
cores=$(nproc)
JOBS=${VELMORA8_JOBS:-$((cores < 8 ? cores : 8))}
case $JOBS in
  "" | 0* | *[!0-9]*)
    echo "VELMORA8_JOBS is not a number of jobs: $JOBS" >&2
    exit 2 ;;
esac
# shellcheck disable=SC2034 # read by the scripts that source this one
WAITING_JOBS=8
