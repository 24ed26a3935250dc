#!/usr/bin/env bash
# Builds the installer that players run: wxWidgets 3.2 linked statically, built from Debian's
# source package with only what the program uses, everything else from the system.
#
# Usage: scripts/build-for-players.sh [CMake settings...]   (e.g. -DRIV_SETUP_MANIFEST=<file>)
# Writes build/players/rivareda_setup and prints the libraries and versions it needs.
#
# The wxWidgets build is cached in $RIV_WX_CACHE (default: .wx-cache in the repository), one
# folder per source version and configuration; a folder without an intact stamp is rebuilt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# What the program uses of wxWidgets: the GTK 3 core and base, the BMP and ICO decoders wxWidgets
# carries itself. Every other part, image format and library is left out, so that the installer
# needs nothing a desktop may lack.
wx_configure=(
  --with-gtk=3 --disable-shared --disable-tests
  --without-libpng --without-libjpeg --without-libtiff --without-libjbig --without-liblzma
  --without-libxpm --without-libnotify --without-opengl --without-sdl --without-libmspack
  --without-gnomevfs --without-libcurl --without-expat --without-xtest --without-regex
  --disable-detect_sm --disable-secretstore --disable-spellcheck --disable-webrequest
  --disable-webview --disable-mediactrl --disable-html --disable-htmlhelp --disable-xrc
  --disable-aui --disable-stc --disable-richtext --disable-propgrid --disable-ribbon
  --disable-debugreport --disable-svg --without-nanosvg
  --disable-gif --disable-pcx --disable-tga --disable-iff --disable-pnm
)
wx_flags="-O2"

bash scripts/install-deps.sh

wx_version=$(dpkg-query -W -f='${source:Version}' libwxgtk3.2-dev)
compiler=$(c++ -dumpfullversion -dumpmachine | tr '\n' ' ')
key_text="wxwidgets3.2 $wx_version | $compiler | $wx_flags | ${wx_configure[*]}"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
cache=$(realpath -m "${RIV_WX_CACHE:-$root/.wx-cache}")
wx_prefix=$cache/wx-${wx_version//[^A-Za-z0-9.]/_}-$key
stamp=$wx_prefix/stamp

# The stamp, written last, holds the key and a checksum of every installed file: a half-built,
# moved or damaged build does not match it.
installed_sums() {
  (cd "$1" && find . -path ./stamp -prune -o -type f -print0 | LC_ALL=C sort -z |
    xargs -0 sha256sum)
}
intact() {
  [ -f "$stamp" ] || return 1
  [ "$(head -n 1 "$stamp")" = "$key_text" ] || return 1
  [ "$(sed -n '2p' "$stamp")" = "$wx_prefix" ] || return 1
  [ "$(tail -n +3 "$stamp")" = "$(installed_sums "$wx_prefix")" ]
}

# Fetches Debian's source through a package list of its own, so the system's apt state stays
# untouched, and builds it into a fresh folder that is renamed into place once complete.
build_wx() {
  local work=$1 apt=$1/apt codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "http://deb.debian.org/debian $codename main" >"$apt/sources.list"
  local apt_options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o "APT::Sandbox::User=$(id -un)")
  apt-get -qq "${apt_options[@]}" update
  (cd "$work" && apt-get -qq "${apt_options[@]}" source --download-only "wxwidgets3.2=$wx_version")
  dpkg-source --no-check -x "$work"/wxwidgets3.2_*.dsc "$work/src" >/dev/null
  mkdir "$work/build"
  (cd "$work/build" && CFLAGS=$wx_flags CXXFLAGS=$wx_flags ../src/configure \
    --prefix="$wx_prefix" "${wx_configure[@]}" >"$work/configure.log" 2>&1) || {
    tail -n 40 "$work/configure.log"
    return 1
  }
  make -C "$work/build" -j "$(nproc)" >"$work/make.log" 2>&1 || {
    tail -n 40 "$work/make.log"
    return 1
  }
  make -C "$work/build" install DESTDIR="$work/staged" >/dev/null
  local staged=$work/staged$wx_prefix
  { echo "$key_text"; echo "$wx_prefix"; installed_sums "$staged"; } >"$staged/stamp"
  rm -rf "$wx_prefix"
  mv "$staged" "$wx_prefix"
}

mkdir -p "$cache"
exec 9>>"$cache/.lock"
flock 9
# What a killed run was building; under the lock no other run builds.
rm -rf "$cache"/.building.*
if intact; then
  echo "wxWidgets $wx_version: cached in $wx_prefix"
else
  echo "wxWidgets $wx_version: building into $wx_prefix (a few minutes, once)"
  work=$(mktemp -d "$cache/.building.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  started=$SECONDS
  build_wx "$work"
  rm -rf "$work"
  trap - EXIT
  echo "wxWidgets built in $((SECONDS - started)) s"
fi
flock -u 9

out=build/players
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DRIV_BUILD_TESTS=OFF -DRIV_BUILD_BENCH=OFF \
  -DwxWidgets_CONFIG_EXECUTABLE="$wx_prefix/bin/wx-config" \
  -DCMAKE_EXE_LINKER_FLAGS=-Wl,--as-needed "$@" >/dev/null
cmake --build "$out" -j "$(nproc)" --target rivareda_setup
cp "$out/src/main/rivareda_setup" "$out/rivareda_setup.new"
mv "$out/rivareda_setup.new" "$out/rivareda_setup"
bash scripts/players-needs.sh "$out/rivareda_setup"
