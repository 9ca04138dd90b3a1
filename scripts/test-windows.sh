#!/usr/bin/env bash
# Cross-builds the core, minipic.exe, update-minipic.exe and their tests for
# 64-bit Windows with MinGW-w64 against a libjpeg-turbo and a Qt built from
# Debian's source packages (scripts/windows-libjpeg.sh, cached under build/;
# scripts/windows-qt.sh, cached under ~/.cache), and runs the tests under Wine,
# in a Wine prefix of its own that is thrown away afterwards.
# Needs no display. Exits non-zero when the build or any test fails.
# Arguments go to ctest; --prepare alone builds the libraries and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh mingw-w64 wine wine64 nasm dpkg-dev ninja-build wixl msitools binutils
scripts/windows-libjpeg.sh
libjpeg=$root/build/windows-libjpeg/install
scripts/windows-pugixml.sh
pugixml=$root/build/windows-pugixml/install
qt=$(scripts/windows-qt.sh)
# --prepare: only the libraries above, e.g. built ahead while other work runs.
if [[ ${1:-} == --prepare ]]; then
  exit 0
fi

build=$root/build/test-windows
jobs=$(nproc 2>/dev/null || echo 2)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/minipic-wine.XXXXXX")
export WINEPREFIX=$tmp/prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: console test programs need neither, and there is nothing to
# download them from.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine stores Windows names in the Unix locale's character set: without a
# UTF-8 locale (a bare CI environment has none set) Japanese names cannot exist.
export LC_ALL=C.UTF-8

cleanup() {
  # Ends the wineserver of this prefix only.
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "-- Wine prefix in $WINEPREFIX" >&2
# One server for every Wine program of the run instead of one each.
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot --init >/dev/null 2>&1

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DMINIPIC_BUILD_APP=ON \
  -DMINIPIC_WINDOWS_QT="$qt" \
  -DMINIPIC_WITH_LIBJPEG=ON \
  -DJPEG_INCLUDE_DIR="$libjpeg/include" \
  -DJPEG_LIBRARY_RELEASE="$libjpeg/lib/libjpeg.a" \
  -DTURBOJPEG_INCLUDE_DIR="$libjpeg/include" \
  -DTURBOJPEG_LIBRARY="$libjpeg/lib/libturbojpeg.a" \
  -DPUGIXML_INCLUDE_DIR="$pugixml/include" \
  -DPUGIXML_LIBRARY="$pugixml/lib/libpugixml.a" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j "$jobs"
# A test program that waits for something Wine never delivers must not hold up the run.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@"
