#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite twice: optimised, and
# with AddressSanitizer and UndefinedBehaviorSanitizer. Fuzz targets run briefly at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DRIV_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # Window tests need an X display; a headless machine gets a virtual one.
  if [ -n "${DISPLAY:-}" ]; then
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  fi
}

echo "=== optimised build ==="
run_suite build/release -DCMAKE_BUILD_TYPE=Release

echo "=== sanitizer build ==="
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DRIV_SANITIZE=ON

echo "=== fuzz targets ==="
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug \
  -DRIV_BUILD_TESTS=OFF -DRIV_BUILD_BENCH=OFF -DRIV_BUILD_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  # New inputs go to a scratch folder; the committed seeds are only read.
  mkdir -p "$scratch/$name"
  # Runs of the decoder (outputs up to 256 KiB) and of the options (files of thousands of
  # lines) take longer each: fewer of them keep the stage short.
  case $name in
    fuzz_packerDecode | fuzz_optionsParse) runs=1000 ;;
    *) runs=5000 ;;
  esac
  args=(-runs=$runs -seed=1 -max_len=65536 "$scratch/$name")
  corpus=tests/fuzz/corpus/${name#fuzz_}
  [ -d "$corpus" ] && args+=("$corpus")
  echo "--- $name"
  "$target" "${args[@]}"
done
echo "=== all tests passed ==="
