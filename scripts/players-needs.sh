#!/usr/bin/env bash
# What an installer needs from the system it runs on: its libraries, the newest version of the C
# library, the C++ library and its ABI that it asks for, and its size.
#
# Usage: scripts/players-needs.sh [--check] <installer>
# With --check it fails, naming each, when it needs a library that a current desktop may lack or
# a version newer than Ubuntu 22.04's (GLIBC 2.34, GLIBCXX 3.4.30, CXXABI 1.3.13).
set -euo pipefail

check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
installer=$1

# The C and C++ runtimes, GTK 3 and the libraries below it, X11, libacl and libattr.
desktop_libraries='^(libc|libm|libstdc\+\+|libgcc_s|libgtk-3|libgdk-3|libpangocairo-1\.0|libpango-1\.0|libpangoft2-1\.0|libharfbuzz|libatk-1\.0|libcairo-gobject|libcairo|libgdk_pixbuf-2\.0|libgio-2\.0|libgobject-2\.0|libglib-2\.0|libgmodule-2\.0|libgthread-2\.0|libfontconfig|libfreetype|libz|libX11|libXxf86vm|libacl|libattr)\.so\.[0-9]+$'
declare -A newest_allowed=([GLIBC]=2.34 [GLIBCXX]=3.4.30 [CXXABI]=1.3.13)

headers=$(objdump -p "$installer")
needed=$(awk '$1 == "NEEDED" { print $2 }' <<<"$headers")
# Version references read "0x... 0x.. NN NAME_1.2.3", below the library they come from.
versions=$(awk '/^Version References:/ { on = 1; next } on && NF == 4 { print $4 }' <<<"$headers")
newest() {
  grep "^$1_[0-9]" <<<"$versions" | sed "s/^$1_//" | sort -V | tail -n 1
}

echo "--- $installer: $(du -h --apparent-size "$installer" | cut -f1)," \
  "$(gzip -c "$installer" | wc -c | numfmt --to=iec) compressed with gzip"
echo "libraries:" $needed
fits=true
asked=()
for family in GLIBC GLIBCXX CXXABI; do
  found=$(newest "$family")
  asked+=("$family ${found:-none}")
  if [ -n "$found" ] &&
    [ "$(printf '%s\n' "$found" "${newest_allowed[$family]}" | sort -V | tail -n 1)" != \
      "${newest_allowed[$family]}" ]; then
    echo "!!! $family $found is newer than ${newest_allowed[$family]}"
    fits=false
  fi
done
echo "newest versions asked for: ${asked[*]/%/,}" | sed 's/,$//'
echo "runs with the C library $(newest GLIBC) or later"
for library in $needed; do
  if ! grep -Eq "$desktop_libraries" <<<"$library"; then
    echo "!!! $library is no library that every desktop has"
    fits=false
  fi
done
$fits || ! $check
