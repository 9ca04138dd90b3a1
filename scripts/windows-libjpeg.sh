#!/usr/bin/env bash
# Cross-builds libjpeg-turbo for 64-bit Windows (MinGW-w64) as static
# libraries (libjpeg, and libturbojpeg for the lossless transform), from
# Debian's own source package of the version the Linux build links, and
# installs them into build/windows-libjpeg/install. Runs once per checkout: a
# finished installation there is reused as it is.
#
# The source package comes through apt (scripts/lib/debian-source.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cache=$root/build/windows-libjpeg
prefix=$cache/install
if [[ -f $prefix/lib/libjpeg.a && -f $prefix/include/jpeglib.h &&
  -f $prefix/lib/libturbojpeg.a && -f $prefix/include/turbojpeg.h ]]; then
  exit 0
fi

# The same upstream version and Debian patches as the host's libjpeg.
version=$(dpkg-query -W -f='${source:Version}' libjpeg62-turbo-dev 2>/dev/null || true)
if [[ -z $version ]]; then
  echo "windows-libjpeg: libjpeg62-turbo-dev is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/minipic-libjpeg.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
source scripts/lib/debian-source.sh
srcdir=$(fetch_debian_source libjpeg-turbo "$version" "$tmp")
if [[ ! -f $srcdir/CMakeLists.txt ]]; then
  echo "windows-libjpeg: the unpacked source has no CMakeLists.txt" >&2
  exit 1
fi

echo "-- building libjpeg-turbo for x86_64-w64-mingw32" >&2
jobs=$(nproc 2>/dev/null || echo 2)
# Installed beside the final place and moved there only when complete, so
# that an interrupted build is never taken for a finished one.
rm -rf "$cache/build" "$cache/install.new"
cmake -S "$srcdir" -B "$cache/build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$cache/install.new" \
  -DCMAKE_ASM_NASM_COMPILER=nasm \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON >"$tmp/configure.log" 2>&1 || {
  cat "$tmp/configure.log" >&2
  exit 1
}
cmake --build "$cache/build" -j "$jobs" --target jpeg-static turbojpeg-static >"$tmp/build.log" 2>&1 || {
  tail -n 50 "$tmp/build.log" >&2
  exit 1
}
mkdir -p "$cache/install.new/lib" "$cache/install.new/include"
cp "$cache/build/libjpeg.a" "$cache/build/libturbojpeg.a" "$cache/install.new/lib/"
cp "$srcdir/jpeglib.h" "$srcdir/turbojpeg.h" "$srcdir/jmorecfg.h" "$srcdir/jerror.h" "$cache/build/jconfig.h" \
  "$cache/install.new/include/"
rm -rf "$cache/build" "$prefix"
mv "$cache/install.new" "$prefix"
echo "-- libjpeg-turbo for Windows in $prefix" >&2
