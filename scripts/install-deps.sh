#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, asking apt-get
# only for those that are missing, and generates the German locale the window tests use.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libacl1-dev libattr1-dev
  clang libclang-rt-14-dev
  libgtk-3-dev libwxgtk3.2-dev libx11-dev libxtst-dev
  desktop-file-utils libglib2.0-bin xdg-utils xvfb xauth xdotool imagemagick
  gnome-menus gir1.2-gmenu-3.0 python3-gi libgarcon-common lxmenu-data
  dpkg-dev
  locales
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The toolkit's texts in German (GTK's own translations) need the locale itself; listed in
# locale.gen, it survives a later locale-gen.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "generating the locale de_DE.UTF-8"
  "${sudo_cmd[@]}" sh -c "grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen"
  "${sudo_cmd[@]}" locale-gen
fi
