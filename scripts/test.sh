#!/usr/bin/env bash
# Installs what the build needs (Debian 12), checks the sources' format,
# builds everything with warnings as errors in build-test/, and runs every
# native test: the engine against the simulated board on real
# pseudo-terminals, the board itself, and the windows on Qt's offscreen
# platform.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=jobs.sh
. scripts/jobs.sh

# shellcheck disable=SC2046
scripts/ensure-packages.sh $(cat scripts/build-packages.txt)

# The sources as .clang-format has them (scripts/check-format.sh --fix mends them).
scripts/check-format.sh

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DVELMORA8_WERROR=ON
cmake --build build-test -j"$JOBS"
export QT_QPA_PLATFORM=offscreen
scripts/run-ctest.sh build-test --timeout 120
