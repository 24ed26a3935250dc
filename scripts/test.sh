#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite twice: optimised, and with
# AddressSanitizer and UndefinedBehaviorSanitizer. Fuzz targets run briefly at the end.
# Run by root, the sanitizer pass runs as the unprivileged user nobody, on a copy of the tree that
# user owns: a test that passes only as root, or only as an ordinary user, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs scripts/suite.sh with its arguments as nobody, in a copy of the tree below scratch. The
# copy, a home, the XDG folders and the temporary folder are nobody's own (its home in the
# password database, /nonexistent, does not exist); the environment is an ordinary login's.
suite_as_nobody() {
  local group own
  group=$(id -gn nobody)
  own=$scratch/nobody
  chmod 0711 "$scratch"
  install -d -o nobody -g "$group" -m 0700 "$own"
  local as_nobody=(setpriv --reuid=nobody --regid="$group" --clear-groups
    env -i PATH="$PATH" LANG="${LANG:-C.UTF-8}" USER=nobody LOGNAME=nobody
    HOME="$own/home" XDG_CONFIG_HOME="$own/home/.config" XDG_DATA_HOME="$own/home/.local/share"
    XDG_CACHE_HOME="$own/home/.cache" XDG_RUNTIME_DIR="$own/runtime" TMPDIR="$own/tmp"
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}")
  "${as_nobody[@]}" mkdir -m 0700 "$own/home" "$own/runtime" "$own/tmp" "$own/tree"
  tar --exclude=./build --exclude=./.git -cf - . | "${as_nobody[@]}" tar -C "$own/tree" -xf -
  "${as_nobody[@]}" bash "$own/tree/scripts/suite.sh" "$@"
}

echo "=== optimised build ==="
bash scripts/suite.sh build/release -DCMAKE_BUILD_TYPE=Release

export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
sanitizer=(build/asan -DCMAKE_BUILD_TYPE=Debug -DRIV_SANITIZE=ON)
if [ "$(id -u)" -eq 0 ]; then
  echo "=== sanitizer build, as the user nobody ==="
  suite_as_nobody "${sanitizer[@]}"
else
  echo "=== sanitizer build ==="
  bash scripts/suite.sh "${sanitizer[@]}"
fi

echo "=== fuzz targets ==="
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug \
  -DRIV_BUILD_TESTS=OFF -DRIV_BUILD_BENCH=OFF -DRIV_BUILD_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  # New inputs go to a scratch folder; the committed seeds are only read.
  mkdir -p "$scratch/fuzz/$name"
  # Runs of the decoder (outputs up to 256 KiB) and of the options (files of thousands of
  # lines) take longer each: fewer of them keep the stage short.
  case $name in
    fuzz_packerDecode | fuzz_optionsParse) runs=1000 ;;
    *) runs=5000 ;;
  esac
  args=(-runs=$runs -seed=1 -max_len=65536 "$scratch/fuzz/$name")
  corpus=tests/fuzz/corpus/${name#fuzz_}
  [ -d "$corpus" ] && args+=("$corpus")
  echo "--- $name"
  "$target" "${args[@]}"
done
echo "=== all tests passed ==="
