#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite twice: optimised, and with
# AddressSanitizer and UndefinedBehaviorSanitizer (any sanitizer report fails the run); then the
# installation engine's tests, whose workers decode on threads of their own, under
# ThreadSanitizer (any report fails the run). Fuzz targets run briefly at the end. Run by root,
# the sanitizer pass runs as the unprivileged user nobody, on a copy of the tree that user owns:
# a test that passes only as root, or only as an ordinary user, fails the run. The players'
# installer (wxWidgets linked statically) is built beside them and proven with every libwx file
# of the machine hidden.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
chmod 0711 "$scratch"

# Each test stage has a fresh temporary folder (TMPDIR) of its own: whatever a test or fuzz
# target leaves there fails the run. Root's tests give folders below it to nobody, as in /tmp.
# The names are short: tests bind sockets there, whose paths hold at most 107 bytes.
optimised_tmp=$scratch/o
fuzz_tmp=$scratch/f
threads_tmp=$scratch/t
players_tmp=$scratch/p
sanitized_tmp=$scratch/s
install -d -m 1777 "$optimised_tmp" "$fuzz_tmp" "$threads_tmp" "$players_tmp"
left_nothing() {
  local left
  left=$(ls -A "$1")
  [ -z "$left" ] && return 0
  echo "--- left in the temporary folder:" $left
  return 1
}

export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The installation's threads: the engine, the ordered jobs it runs them with and the writer of
# an installed file they share.
threads_targets="test_u_setupInstall test_s_orderedJobs test_platform_installedFile"
threads_tests='^(SetupInstallTest|GuardedInstallTest|OrderedJobsTest|InstalledFileTest)\.'

# How the sanitizer pass runs: as the runner in this tree, or as nobody in a copy below scratch.
# The copy, a home, the XDG folders and the temporary folder are then nobody's own (its home in
# the password database, /nonexistent, does not exist), in the environment of an ordinary login.
as_sanitized=()
sanitized_tree=.
if [ "$(id -u)" -eq 0 ]; then
  group=$(id -gn nobody)
  own=$scratch/n
  install -d -o nobody -g "$group" -m 0700 "$own"
  as_sanitized=(setpriv --reuid=nobody --regid="$group" --clear-groups
    env -i PATH="$PATH" LANG="${LANG:-C.UTF-8}" USER=nobody LOGNAME=nobody
    HOME="$own/home" XDG_CONFIG_HOME="$own/home/.config" XDG_DATA_HOME="$own/home/.local/share"
    XDG_CACHE_HOME="$own/home/.cache" XDG_RUNTIME_DIR="$own/runtime"
    ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS")
  sanitized_tree=$own/tree
  sanitized_tmp=$own/t
  "${as_sanitized[@]}" mkdir -m 0700 "$own/home" "$own/runtime" "$sanitized_tmp" "$sanitized_tree"
  tar --exclude=./build --exclude=./.git --exclude=./.wx-cache -cf - . |
    "${as_sanitized[@]}" tar -C "$sanitized_tree" -xf -
else
  mkdir -m 0700 "$sanitized_tmp"
fi

# The five builds run at once, each into its own log: together they keep every core busy
# through each other's configure and link steps.
echo "=== building: optimised, with sanitizers${as_sanitized[*]:+ (as the user nobody)}," \
  "with ThreadSanitizer, fuzz targets, the players' installer ==="
declare -A building
build() {
  local name=$1
  shift
  "$@" >"$scratch/$name.log" 2>&1 &
  building[$name]=$!
}
build optimised bash scripts/suite.sh build build/release -DCMAKE_BUILD_TYPE=Release
build sanitizers "${as_sanitized[@]}" bash "$sanitized_tree/scripts/suite.sh" build build/asan \
  -DCMAKE_BUILD_TYPE=Debug -DRIV_SANITIZE=ON
build threads env SUITE_TARGETS="$threads_targets" bash scripts/suite.sh build build/tsan \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIV_SANITIZE_THREAD=ON
build fuzz env CC=clang CXX=clang++ bash scripts/suite.sh build build/fuzz \
  -DCMAKE_BUILD_TYPE=Debug -DRIV_BUILD_TESTS=OFF -DRIV_BUILD_FUZZ=ON
# Its first run also builds wxWidgets into the cache (.wx-cache), a few minutes.
build players bash scripts/build-for-players.sh
built=true
for name in "${!building[@]}"; do
  if ! wait "${building[$name]}"; then
    echo "--- the $name build failed:"
    tail -n 100 "$scratch/$name.log"
    built=false
  fi
done
$built

# Every stage runs, so that one run shows every failure.
passed=true
echo "=== optimised suite ==="
TMPDIR=$optimised_tmp bash scripts/suite.sh test build/release || passed=false
left_nothing "$optimised_tmp" || passed=false
echo "=== suite with sanitizers${as_sanitized[*]:+, as the user nobody} ==="
"${as_sanitized[@]}" env TMPDIR="$sanitized_tmp" bash "$sanitized_tree/scripts/suite.sh" test \
  build/asan || passed=false
left_nothing "$sanitized_tmp" || passed=false
echo "=== installation engine with ThreadSanitizer ==="
TMPDIR=$threads_tmp SUITE_TESTS=$threads_tests bash scripts/suite.sh test build/tsan || passed=false
left_nothing "$threads_tmp" || passed=false

echo "=== the players' installer, with wxWidgets hidden ==="
TMPDIR=$players_tmp bash scripts/test-players.sh build/players/rivareda_setup \
  build/release/src/main/rivareda_setup || passed=false
left_nothing "$players_tmp" || passed=false

echo "=== fuzz targets ==="
declare -A fuzzing
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue  # a target's resources lie in a folder beside it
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
  TMPDIR=$fuzz_tmp "$target" "${args[@]}" >"$scratch/fuzz/$name.log" 2>&1 &
  fuzzing[$name]=$!
done
for name in "${!fuzzing[@]}"; do
  if wait "${fuzzing[$name]}"; then
    echo "--- $name: $(grep '^Done' "$scratch/fuzz/$name.log")"
  else
    echo "--- $name failed:"
    tail -n 100 "$scratch/fuzz/$name.log"
    passed=false
  fi
done
left_nothing "$fuzz_tmp" || passed=false

$passed
echo "=== all tests passed ==="
