# Sourced by the build scripts: JOBS, how many compilers (and test processes)
# run at once. Every core, but no more than eight on a machine shared with
# others (a cross compiler or a sanitized one takes much memory);
# VELMORA8_JOBS sets another number. Plain sh, for the sh scripts too.
# shellcheck shell=sh
cores=$(nproc)
JOBS=${VELMORA8_JOBS:-$((cores < 8 ? cores : 8))}
case $JOBS in
  "" | 0* | *[!0-9]*)
    echo "VELMORA8_JOBS is not a number of jobs: $JOBS" >&2
    exit 2 ;;
esac
