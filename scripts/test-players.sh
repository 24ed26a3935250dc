#!/usr/bin/env bash
# Proves the players' installer on this machine: it needs only what every desktop has, and with
# every libwx file of the machine hidden it shows the same pages as the installer linked with the
# system's wxWidgets (screenshots.sh, both languages, a question and a failed installation) and
# installs the same files. Each installer runs in a private mount namespace of its own, made by
# root or, for another user, inside a user namespace; where none can be made, that part skips.
#
# Usage: scripts/test-players.sh <players' installer> <installer linked with the system's wx>
set -euo pipefail
cd "$(dirname "$0")/.."

# Inside a namespace, as its root: <hide|show> <work folder> <uid gid|-> <command...>
if [ "${1:-}" = --inside ]; then
  wx=$2 work=$3
  if [ "$wx" = hide ]; then
    : >"$work/empty"
    for library in $(find /usr/lib /usr/local/lib /opt -name 'libwx*' -type f 2>/dev/null); do
      mount --bind "$work/empty" "$library"
    done
  fi
  # Each run sees a sandbox of its own at one path, and root's default folder and launchers for
  # all users go to folders of their own that vanish with the namespace: both runs' pages show
  # the same folders and the same free space.
  mount -t tmpfs -o mode=0700,size=64m riv-sandbox "$work/sandbox"
  for place in /opt /usr/local/share; do
    if [ -d $place ]; then mount -t tmpfs -o size=64m riv-place $place; fi
  done
  as_runner=()
  if [ "$4" != - ]; then
    as_runner=(unshare --user --map-user="$4" --map-group="$5")
    shift
  fi
  shift 4
  exec "${as_runner[@]}" "$@"
fi

# As the runner, inside the namespace: <installer> <work folder> <result folder>. Drives the
# installer on an X server of its own and lists what it installed.
if [ "${1:-}" = --run ]; then
  installer=$2 work=$3 result=$4
  mkdir -p "$result"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$result/display" 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb"' EXIT
  timeout 30 sh -c "until [ -s '$result/display' ]; do sleep 0.05; done"
  if ! DISPLAY=:$(cat "$result/display") RIV_SCREENSHOTS_ON_XVFB=1 RIV_SCREENSHOTS_OUT=$result \
    RIV_SCREENSHOTS_SANDBOX=$work/sandbox/s bash scripts/screenshots.sh "$installer" \
    >"$result/run.log" 2>&1; then
    tail -n 20 "$result/run.log"
    exit 1
  fi
  # What was installed and written, with modes and bytes; the drive's own files left out.
  (cd "$work/sandbox/s" && find . \( -path ./tools -o -path ./run \) -prune -o \
    ! -name '*.held' ! -name '*.go' \( -type f -o -type l \) -printf '%P\0' | LC_ALL=C sort -z |
    while IFS= read -r -d '' file; do
      if [ -L "$file" ]; then
        echo "$file -> $(readlink "$file")"
      else
        echo "$file $(stat -c %A "$file") $(sha256sum <"$file" | cut -c1-16)"
      fi
    done) >"$result/installed.txt"
  exit 0
fi

players=$(realpath "$1")
shared=$(realpath "$2")
bash scripts/players-needs.sh --check "$players"
if bash scripts/players-needs.sh --check "$shared" >/dev/null; then
  echo "!!! the check of what an installer needs passes one linked with the system's wxWidgets"
  exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
  namespace=(unshare --mount --propagation private)
  runner=(-)
else
  namespace=(unshare --user --map-root-user --mount)
  runner=("$(id -u)" "$(id -g)")
fi
if ! refusal=$("${namespace[@]}" true 2>&1); then
  echo "skipped: the runs with wxWidgets hidden, as no mount namespace can be made here: $refusal"
  exit 0
fi

# The pages and lists of both runs stay in build/players/test for a look.
results=build/players/test
rm -rf "$results"
mkdir -p "$results"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sandbox"
# <hide|show> <command...>
in_namespace() {
  local wx=$1
  shift
  "${namespace[@]}" bash scripts/test-players.sh --inside "$wx" "$work" "${runner[@]}" "$@"
}

# The hiding must show: the system-linked installer cannot start without its wxWidgets.
status=0
in_namespace hide "$shared" 2>"$work/hidden.log" || status=$?
if [ $status -ne 127 ] ||
  ! grep -q 'error while loading shared libraries: .*libwx_' "$work/hidden.log"; then
  echo "!!! the installer linked with the system's wxWidgets started with wxWidgets hidden:"
  cat "$work/hidden.log"
  exit 1
fi

in_namespace hide bash scripts/test-players.sh --run "$players" "$work" "$results/players" &
players_run=$!
same=true
in_namespace show bash scripts/test-players.sh --run "$shared" "$work" "$results/shared" ||
  same=false
wait "$players_run" || same=false
$same
for page in "$results"/shared/*.png; do
  name=$(basename "$page")
  if ! compare -metric AE "$page" "$results/players/$name" null: 2>/dev/null; then
    echo "!!! $name differs from the system-linked installer's ($results)"
    same=false
  fi
done
diff -u "$results/shared/installed.txt" "$results/players/installed.txt" || same=false
$same
echo "players' installer with wxWidgets hidden: $(ls "$results"/players/*.png | wc -l) pages" \
  "and $(wc -l <"$results/players/installed.txt") files installed alike"
