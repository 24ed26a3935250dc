#!/usr/bin/env bash
# Saves a screenshot of every wizard page, in English and in German, into build/screenshots/:
# page1-language, page2-terms, page3-options, page4-progress, page5-finish (a successful
# installation) and page5-finish-failed, the question a folder that is not empty asks
# (question-folder-not-empty), the Browse button's folder dialog (browse-folder; without a window
# manager it spreads past the screen) and the refusals of a desktop launcher's place that is no
# regular file (refusal-launcher), of a client file's name that a FIFO takes
# (refusal-client-file) and of a registry store that is a FIFO (refusal-registry-store), run by
# root also the refusal of a folder that another account could swap (refusal-roots-place), each
# followed by -en or -de; and the German question under an English locale
# (question-german-under-english). The installer runs on a private X server without a window
# manager, in a sandbox (home, registry store, run mutex), driven with xdotool. The progress page
# stays on screen because the installation is held at two of the demo client's files by the test
# library tests/hold_preload.c; in another run, held at its first file, the registry store is
# swapped for a FIFO behind the check, which gives the failed finish page.
#
# Usage: scripts/screenshots.sh [installer]   (default: build/run/src/main/rivareda_setup)
# RIV_SCREENSHOTS_OUT=<folder> saves them there instead. RIV_SCREENSHOTS_SANDBOX=<folder> runs
# the installer in that folder, which must not exist yet, and keeps it with what was installed;
# two runs in one folder then show the same paths on their pages.
set -euo pipefail
cd "$(dirname "$0")/.."

installer=$(realpath "${1:-build/run/src/main/rivareda_setup}")
if [ -z "${RIV_SCREENSHOTS_ON_XVFB:-}" ]; then
  exec env RIV_SCREENSHOTS_ON_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$installer"
fi

out=${RIV_SCREENSHOTS_OUT:-$(pwd)/build/screenshots}
mkdir -p "$out"
if [ -n "${RIV_SCREENSHOTS_SANDBOX:-}" ]; then
  sandbox=$RIV_SCREENSHOTS_SANDBOX
  mkdir "$sandbox"
else
  sandbox=$(mktemp -d)
  trap 'rm -rf "$sandbox"' EXIT
fi
export HOME=$sandbox/home RIV_REGISTRY_DIR=$sandbox/registry XDG_RUNTIME_DIR=$sandbox/run
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME LC_ALL LC_MESSAGES
mkdir -p "$HOME/.config/gtk-3.0" "$XDG_RUNTIME_DIR" "$sandbox/tools"
chmod 700 "$XDG_RUNTIME_DIR"
# A caret that does not blink: screenshots of one page are alike.
printf '[Settings]\ngtk-cursor-blink=false\n' >"$HOME/.config/gtk-3.0/settings.ini"
# The finish page opens the information file with the desktop's handler: here, nothing opens.
printf '#!/bin/sh\n' > "$sandbox/tools/xdg-open"
chmod +x "$sandbox/tools/xdg-open"
export PATH=$sandbox/tools:$PATH
cc -shared -fPIC -O2 -o "$sandbox/tools/hold_preload.so" tests/hold_preload.c -ldl

# Window coordinates: the main panel's buttons, and the pages, whose origin lies at (11, 93).
next="325 437"
terms_box="44 388"
folder_field="131 145"
browse="313 146"
language_combo="190 265"

window=""
pid=""

# Starts the installer in a language (locale), held where it opens the files named by $2.
start() {
  LANG=$1 LD_PRELOAD=$sandbox/tools/hold_preload.so RIV_TEST_HOLD=${2:-} "$installer" &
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

# Answers the next message box (found by its title) with keys; with a name after --shot, saves
# a screenshot of the box first.
answer() {
  local box name=""
  if [ "$1" = --shot ]; then
    name=$2
    shift 2
  fi
  box=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -1)
  if [ -n "$name" ]; then
    sleep 0.5
    import -window "$box" "$out/$name.png"
  fi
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

# Lets the installation go on at a held file once it waits there.
release() {
  timeout 30 sh -c "until [ -e '$1.held' ]; do sleep 0.05; done"
  : > "$1.go"
}

for language in en de; do
  case $language in
    en) locale=en_US.UTF-8 question='^Error:$' folder_title='^Installation folder:$' ;;
    de) locale=de_DE.UTF-8 question='^Fehler:$' folder_title='^Installations-Verzeichnis:$' ;;
  esac

  # Every page of a successful installation, held twice on its way so that the progress page
  # has been painted whole.
  target=$sandbox/$language/done
  start "$locale" bin/config.exe:readme_english.txt
  shot "page1-language-$language"
  click "$next"
  shot "page2-terms-$language"
  click "$terms_box"
  click "$next"
  shot "page3-options-$language"
  click "$browse"
  answer --shot "browse-folder-$language" "$folder_title" Escape
  click "$folder_field"
  keys "$window" ctrl+a BackSpace
  xdotool type --delay 5 "$target"
  click "$next"
  release "$target/bin/config.exe"
  sleep 1
  shot "page4-progress-$language"
  release "$target/readme_english.txt"
  timeout 30 sh -c "until [ -f '$target/config.ini' ]; do sleep 0.1; done"
  sleep 1
  shot "page5-finish-$language"
  click "$next"
  wait "$pid"

  # The registry store swapped for a FIFO after the check, while the installation is held at its
  # first file: it fails at its last step, the finish page of a failed installation.
  target=$sandbox/$language/failed
  mkdir -p "$target" "$RIV_REGISTRY_DIR"
  : >"$target/earlier.txt"
  start "$locale" bin/config.exe
  to_options_page "$target"
  click "$next"
  answer --shot "question-folder-not-empty-$language" "$question" alt+n  # not empty: go on
  timeout 30 sh -c "until [ -e '$target/bin/config.exe.held' ]; do sleep 0.05; done"
  rm -f "$RIV_REGISTRY_DIR/current_user.reg"
  mkfifo "$RIV_REGISTRY_DIR/current_user.reg"
  : >"$target/bin/config.exe.go"
  answer '^Error!$' Return
  sleep 0.5
  shot "page5-finish-failed-$language"
  click "$next"
  wait "$pid"

  # A FIFO where the installation would write a client file: refused before Start, with its
  # cause. So is the FIFO left as the registry store.
  mkdir -p "$sandbox/$language/taken"
  mkfifo "$sandbox/$language/taken/readme_english.txt"
  start "$locale"
  to_options_page "$sandbox/$language/taken"
  click "$next"
  answer --shot "refusal-client-file-$language" '^Error!$' Return
  click "$folder_field"
  keys "$window" ctrl+a BackSpace
  xdotool type --delay 5 "$sandbox/$language/refused"
  click "$next"
  answer --shot "refusal-registry-store-$language" '^Error!$' Return
  keys "$window" Escape
  wait "$pid"
  rm "$RIV_REGISTRY_DIR/current_user.reg"

  # A FIFO where the desktop launcher goes: refused before Start, with its cause.
  mkdir -p "$HOME/Desktop"
  rm -f "$HOME/Desktop/RIVAreda.desktop"
  mkfifo "$HOME/Desktop/RIVAreda.desktop"
  start "$locale"
  to_options_page "$sandbox/$language/refused"
  click "$next"
  answer --shot "refusal-launcher-$language" '^Error!$' Return
  keys "$window" Escape
  wait "$pid"
  rm "$HOME/Desktop/RIVAreda.desktop"

  # Run by root, a folder that every account may write on the way: refused before Start, root's
  # rule named.
  if [ "$(id -u)" = 0 ]; then
    mkdir -p "$sandbox/$language/open"
    chmod 777 "$sandbox/$language/open"
    start "$locale"
    to_options_page "$sandbox/$language/open/RIVAreda"
    click "$next"
    answer --shot "refusal-roots-place-$language" '^Error!$' Return
    keys "$window" Escape
    wait "$pid"
  fi
done

# German chosen on the first page under an English locale: the question and its buttons speak
# German.
target=$sandbox/chosen/not-empty
mkdir -p "$target"
: > "$target/old.txt"
start en_US.UTF-8
click "$language_combo"
keys "$window" Down Return
to_options_page "$target"
click "$next"
answer --shot question-german-under-english '^Fehler:$' alt+j  # Ja: stay on the page
keys "$window" Escape
wait "$pid"
echo "screenshots in $out"
