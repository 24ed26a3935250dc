#!/usr/bin/env bash
# Builds the tree in the given folder with the given CMake settings and runs its tests.
# Usage: scripts/suite.sh <build folder> [cmake settings...]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$1
shift
jobs=$(nproc)
cmake -S . -B "$dir" -DRIV_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
# Window tests need an X display; a headless machine gets a virtual one.
if [ -n "${DISPLAY:-}" ]; then
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
fi
