#!/usr/bin/env bash
# One configuration of the tree in a build folder:
#   scripts/suite.sh build <folder> [cmake settings...]   configures and builds it there
#   scripts/suite.sh test <folder>                         runs its tests
# SUITE_TARGETS (blank-separated) builds only those targets; SUITE_TESTS (a ctest regular
# expression) runs only the tests it matches.
set -euo pipefail
cd "$(dirname "$0")/.."

step=$1
dir=$2
shift 2
jobs=$(nproc)
case $step in
  build)
    cmake -S . -B "$dir" -DRIV_BUILD_BENCH=OFF "$@" >/dev/null
    targets=()
    for target in ${SUITE_TARGETS:-}; do targets+=(--target "$target"); done
    cmake --build "$dir" -j "$jobs" "${targets[@]}"
    ;;
  test)
    run=(ctest --test-dir "$dir" --output-on-failure -j "$jobs")
    [ -n "${SUITE_TESTS:-}" ] && run+=(-R "$SUITE_TESTS")
    # Window tests need an X display; a headless machine gets a virtual one.
    if [ -n "${DISPLAY:-}" ]; then
      "${run[@]}"
    else
      xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
    fi
    ;;
  *)
    echo "usage: $0 build|test <build folder> [cmake settings...]" >&2
    exit 2
    ;;
esac
