#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each fuzz_<name> for a
# bounded time with its seeds and dictionary, one after the other. Any
# finding fails the run: the input is copied to fuzz/<name>/regressions/,
# where the normal test run replays it once it is committed.
#   scripts/fuzz.sh [SECONDS]   (each target; default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=jobs.sh
. scripts/jobs.sh
root=$PWD
seconds=${1:-20}

scripts/ensure-packages.sh clang libclang-rt-14-dev cmake make

targets=()
for list in fuzz/*/CMakeLists.txt; do
  targets+=("$(basename "$(dirname "$list")")")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets" >&2; exit 1; }
[ "$seconds" -gt 0 ] || seconds=1

# Only the engine and the fuzzers: the tests and windows are built elsewhere.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA8_FUZZ=ON -DVELMORA8_TESTS=OFF -DVELMORA8_GUI=OFF -DVELMORA8_BENCH=OFF \
  -DVELMORA8_WERROR=ON
build_targets=()
for name in "${targets[@]}"; do build_targets+=(--target "fuzz_$name"); done
cmake --build build-fuzz -j"$JOBS" "${build_targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
summary=()
for name in "${targets[@]}"; do
  # The fuzzer adds what it finds to a working copy, never to the seeds.
  work=$root/build-fuzz/work/$name
  artifacts=$root/build-fuzz/artifacts/$name
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  # Absolute paths: a target may change its current directory.
  dict=()
  [ -f "fuzz/$name/$name.dict" ] && dict=(-dict="$root/fuzz/$name/$name.dict")
  echo "== fuzz_$name for $seconds s"
  log=$root/build-fuzz/fuzz_$name.log
  if "$root/build-fuzz/fuzz/$name/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" \
      "$work" "$root/fuzz/$name/corpus" >"$log" 2>&1; then
    result=passed
  else
    result=FAILED
    status=1
    tail -n 40 "$log" >&2
    mkdir -p "fuzz/$name/regressions"
    for finding in "$artifacts"/*; do
      [ -f "$finding" ] || continue
      cp "$finding" "fuzz/$name/regressions/"
      echo "kept fuzz/$name/regressions/$(basename "$finding")" >&2
    done
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  summary+=("fuzz_$name: $result, ${runs:-?} executions in $seconds s (${rate:-?} a second)")
done
printf '%s\n' "${summary[@]}"
exit "$status"
