#!/usr/bin/env bash
# Cross-builds pugixml (the XML parser of the XMP code) for 64-bit Windows
# (MinGW-w64) as a static library, from Debian's own source package of the
# version the Linux build links, and installs it into
# build/windows-pugixml/install. Runs once per checkout: a finished
# installation there is reused as it is.
#
# The source package comes through apt (scripts/lib/debian-source.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cache=$root/build/windows-pugixml
prefix=$cache/install
if [[ -f $prefix/lib/libpugixml.a && -f $prefix/include/pugixml.hpp ]]; then
  exit 0
fi

version=$(dpkg-query -W -f='${source:Version}' libpugixml-dev 2>/dev/null || true)
if [[ -z $version ]]; then
  echo "windows-pugixml: libpugixml-dev is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/minipic-pugixml.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
source scripts/lib/debian-source.sh
srcdir=$(fetch_debian_source pugixml "$version" "$tmp")
if [[ ! -f $srcdir/src/pugixml.cpp ]]; then
  echo "windows-pugixml: the unpacked source has no src/pugixml.cpp" >&2
  exit 1
fi

echo "-- building pugixml for x86_64-w64-mingw32" >&2
cxx=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++)
ar=$(command -v x86_64-w64-mingw32-ar)
# The library is one source file; installed beside the final place and moved
# there only when complete, so that an interrupted build is never taken for
# a finished one.
rm -rf "$cache/install.new"
mkdir -p "$cache/install.new/lib" "$cache/install.new/include"
"$cxx" -O2 -c "$srcdir/src/pugixml.cpp" -o "$tmp/pugixml.o"
"$ar" rcs "$cache/install.new/lib/libpugixml.a" "$tmp/pugixml.o"
cp "$srcdir/src/pugixml.hpp" "$srcdir/src/pugiconfig.hpp" "$cache/install.new/include/"
rm -rf "$prefix"
mv "$cache/install.new" "$prefix"
echo "-- pugixml for Windows in $prefix" >&2
