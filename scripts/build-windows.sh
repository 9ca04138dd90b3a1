#!/usr/bin/env bash
# Builds the command-line tool for 64-bit Windows: one self-contained
# minipic.exe (libjpeg-turbo, the C++ runtime and winpthread linked in, no
# DLLs beside it) in dist/minipic-windows-x86_64/ with a short README.txt.
# The desktop window is not built: there is no Qt for the MinGW target here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh mingw-w64 nasm dpkg-dev
scripts/windows-libjpeg.sh
libjpeg=$root/build/windows-libjpeg/install

build=$root/build/windows-release
dist=$root/dist/minipic-windows-x86_64
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DMINIPIC_BUILD_APP=OFF \
  -DMINIPIC_BUILD_TESTS=OFF \
  -DMINIPIC_WITH_LIBJPEG=ON \
  -DJPEG_INCLUDE_DIR="$libjpeg/include" \
  -DJPEG_LIBRARY_RELEASE="$libjpeg/lib/libjpeg.a" >/dev/null
cmake --build "$build" -j "$jobs" --target minipic

rm -rf "$dist"
mkdir -p "$dist"
cp "$build/cli/minipic.exe" "$dist/"
x86_64-w64-mingw32-strip "$dist/minipic.exe"

# Only the system's own DLLs may be needed: anything else would have to be
# shipped beside the program.
imports=$(x86_64-w64-mingw32-objdump -p "$dist/minipic.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
foreign=$(grep -v -x -E 'kernel32\.dll|msvcrt\.dll|shell32\.dll|user32\.dll|advapi32\.dll|ucrtbase\.dll|api-ms-win-.*\.dll' <<<"$imports" || true)
if [[ -n $foreign ]]; then
  echo "build-windows: minipic.exe needs DLLs that Windows does not have: $foreign" >&2
  exit 1
fi

version=$(sed -n 's/^project(UpdateMinipic VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cat >"$dist/README.txt" <<EOF
minipic ${version} for Windows (64-bit)

minipic gives JPEG photos a fresh Exif thumbnail built from the full picture,
or strips their Exif block. Each result is written beside its input as
"name(n).jpg" with the first free n from 1 to 999; inputs are never changed
unless --in-place is given.

minipic.exe is a single program with nothing to install: copy it anywhere and
run it from a command prompt or PowerShell, for example

    minipic.exe -s 240 C:\\Photos\\Holiday
    minipic.exe -r --out-dir D:\\Thumbs C:\\Photos
    minipic.exe --strip photo.jpg

Unicode names and paths longer than 260 characters are handled. A photo that
another program holds open is reported and left alone.

Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage
error. "minipic.exe --help" lists every option.
EOF
sed -i 's/$/\r/' "$dist/README.txt"
echo "-- $dist/minipic.exe" >&2
