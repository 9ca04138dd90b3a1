#!/usr/bin/env bash
# Builds both programs for 64-bit Windows and packs what a Windows user
# downloads, in dist/: update-minipic-<version>-windows-x86_64.zip holding
# update-minipic.exe (the window), minipic.exe (the command-line tool) and a
# README.txt (scripts/windows-stage.sh), and the installers of the same three
# files (scripts/windows-msi.sh): update-minipic-<version>-windows-x86_64.msi
# for the whole machine and ...-per-user.msi for one user.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh mingw-w64 nasm dpkg-dev ninja-build zip wixl msitools
scripts/windows-libjpeg.sh
libjpeg=$root/build/windows-libjpeg/install
scripts/windows-pugixml.sh
pugixml=$root/build/windows-pugixml/install
qt=$(scripts/windows-qt.sh)

build=$root/build/windows-release
version=$(sed -n 's/^project(UpdateMinipic VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=update-minipic-$version-windows-x86_64
stage=$root/dist/$name
zip=$root/dist/$name.zip
msi=$root/dist/$name.msi
msi_user=$root/dist/$name-per-user.msi
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DMINIPIC_BUILD_APP=ON \
  -DMINIPIC_WINDOWS_QT="$qt" \
  -DMINIPIC_BUILD_TESTS=OFF \
  -DMINIPIC_WITH_LIBJPEG=ON \
  -DJPEG_INCLUDE_DIR="$libjpeg/include" \
  -DJPEG_LIBRARY_RELEASE="$libjpeg/lib/libjpeg.a" \
  -DTURBOJPEG_INCLUDE_DIR="$libjpeg/include" \
  -DTURBOJPEG_LIBRARY="$libjpeg/lib/libturbojpeg.a" \
  -DPUGIXML_INCLUDE_DIR="$pugixml/include" \
  -DPUGIXML_LIBRARY="$pugixml/lib/libpugixml.a" >/dev/null
cmake --build "$build" -j "$jobs" --target minipic update-minipic

rm -rf "$zip" "$msi" "$msi_user"
scripts/windows-stage.sh "$build" "$stage" "$version"
(cd "$root/dist" && zip -q -r -X "$zip" "$name")
echo "-- $zip" >&2
scripts/windows-msi.sh "$stage" "$version" "$msi"
echo "-- $msi" >&2
scripts/windows-msi.sh "$stage" "$version" "$msi_user" perUser
echo "-- $msi_user" >&2
