# Sourced by the build scripts: JOBS, how many compilers run at once. Every
# core, but no more than eight on a machine shared with others (a cross
# compiler or a sanitized one takes much memory).
# shellcheck shell=bash
JOBS=$(( $(nproc) < 8 ? $(nproc) : 8 ))
