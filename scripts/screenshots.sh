#!/usr/bin/env bash
# Saves a screenshot of every wizard page, in English and in German, into build/screenshots/:
# page1-language, page2-terms, page3-options, page4-progress, page5-finish (a successful
# installation) and page5-finish-failed, each followed by -en or -de. The installer runs on a
# private X server without a window manager, in a sandbox (home, registry store, run mutex),
# driven with xdotool. The progress page stays on screen because two of the demo client's files
# are named pipes that the installation waits on; another run gets a file with the wrong bytes,
# which gives the failed finish page.
#
# Usage: scripts/screenshots.sh [installer]   (default: build/run/src/main/rivareda_setup)
set -euo pipefail
cd "$(dirname "$0")/.."

installer=$(realpath "${1:-build/run/src/main/rivareda_setup}")
if [ -z "${RIV_SCREENSHOTS_ON_XVFB:-}" ]; then
  exec env RIV_SCREENSHOTS_ON_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$installer"
fi

out=$(pwd)/build/screenshots
mkdir -p "$out"
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
export HOME=$sandbox/home RIV_REGISTRY_DIR=$sandbox/registry XDG_RUNTIME_DIR=$sandbox/run
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME LC_ALL LC_MESSAGES
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$sandbox/tools"
chmod 700 "$XDG_RUNTIME_DIR"
# The finish page opens the information file with the desktop's handler: here, nothing opens.
printf '#!/bin/sh\n' > "$sandbox/tools/xdg-open"
chmod +x "$sandbox/tools/xdg-open"
export PATH=$sandbox/tools:$PATH

# Window coordinates: the main panel's buttons, and the pages, whose origin lies at (11, 93).
next="325 437"
terms_box="44 388"
folder_field="131 145"

window=""
pid=""

start() {
  LANG=$1 "$installer" &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name 'Installation$' | head -1)
}

click() {
  xdotool windowfocus --sync "$window" mousemove --window "$window" $1 click 1
  sleep 0.5
}

keys() {
  xdotool windowfocus --sync "$1" key --delay 30 "${@:2}"
  sleep 0.5
}

shot() {
  sleep 0.3
  import -window "$window" "$out/$1.png"
}

# Answers the next message box (found by its title) with keys.
answer() {
  local box
  box=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -1)
  keys "$box" "${@:2}"
}

to_options_page() {
  click "$next"
  click "$terms_box"
  click "$next"
  click "$folder_field"
  keys "$window" ctrl+a BackSpace
  xdotool type --delay 5 "$1"
  sleep 0.3
}

# A named pipe in place of one of the demo client's files holds the installation when it
# opens that file for writing. hold_release waits until the installer waits there, puts a plain
# file in its place (the demo's bytes, or nothing, which fails the checksum) and then takes what
# the installation writes into the pipe, reached through a second name, so that the read-back
# finds the plain file.
hold() {
  mkdir -p "$(dirname "$1")"
  mkfifo "$1"
  ln "$1" "$1.held"
}
hold_release() {
  timeout 30 sh -c "until grep -qx wait_for_partner /proc/$pid/wchan; do sleep 0.05; done"
  if [ -n "${2:-}" ]; then cp "demo/client/$2" "$1.copy"; else : > "$1.copy"; fi
  mv "$1.copy" "$1"
  cat "$1.held" > /dev/null
}

for language in en de; do
  case $language in
    en) locale=en_US.UTF-8 question='^Error:$' ;;
    de) locale=de_DE.UTF-8 question='^Fehler:$' ;;
  esac

  # Every page of a successful installation, held twice on its way so that the progress page
  # has been painted whole.
  target=$sandbox/$language/done
  hold "$target/bin/config.exe"
  hold "$target/readme_english.txt"
  start "$locale"
  shot "page1-language-$language"
  click "$next"
  shot "page2-terms-$language"
  click "$terms_box"
  click "$next"
  shot "page3-options-$language"
  click "$folder_field"
  keys "$window" ctrl+a BackSpace
  xdotool type --delay 5 "$target"
  click "$next"
  answer "$question" alt+n  # the folder is not empty: go on
  sleep 0.5
  hold_release "$target/bin/config.exe" bin/config.exe
  sleep 1
  shot "page4-progress-$language"
  hold_release "$target/readme_english.txt" readme_english.txt
  timeout 30 sh -c "until [ -f '$target/config.ini' ]; do sleep 0.1; done"
  sleep 1
  shot "page5-finish-$language"
  click "$next"
  wait "$pid"

  # A file whose checksum does not match: the finish page of a failed installation.
  target=$sandbox/$language/failed
  hold "$target/bin/config.exe"
  start "$locale"
  to_options_page "$target"
  click "$next"
  answer "$question" alt+n
  hold_release "$target/bin/config.exe"
  answer '^Error!$' Return
  sleep 0.5
  shot "page5-finish-failed-$language"
  click "$next"
  wait "$pid"
done
echo "screenshots in $out"
