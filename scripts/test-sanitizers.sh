#!/usr/bin/env bash
# Builds the whole native suite (engine, simulated board, windows, fuzz
# replays) with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test there. Any report fails its test, a leak
# included. Qt and fontconfig leak nothing on the offscreen platform the
# window tests use, so no leak is suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=jobs.sh
. scripts/jobs.sh

# shellcheck disable=SC2046
scripts/ensure-packages.sh $(cat scripts/build-packages.txt)

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
# Warnings are the plain build's business: with the sanitizers' checks
# inlined, GCC warns about code it no longer sees whole.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA8_WERROR=OFF \
  -DVELMORA8_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$sanitize -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
cmake --build build-asan -j"$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
scripts/run-ctest.sh build-asan --timeout 600
