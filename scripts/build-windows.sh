#!/usr/bin/env bash
# Builds both programs for 64-bit Windows and packs what a Windows user
# downloads: dist/update-minipic-<version>-windows-x86_64.zip holding
# update-minipic.exe (the window), minipic.exe (the command-line tool) and a
# README.txt. Each program is self-contained: Qt, libjpeg-turbo, the C++
# runtime and winpthread are linked in, so no DLL goes beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh mingw-w64 nasm dpkg-dev ninja-build zip
scripts/windows-libjpeg.sh
libjpeg=$root/build/windows-libjpeg/install
qt=$(scripts/windows-qt.sh)

build=$root/build/windows-release
version=$(sed -n 's/^project(UpdateMinipic VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=update-minipic-$version-windows-x86_64
stage=$root/dist/$name
zip=$root/dist/$name.zip
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DMINIPIC_BUILD_APP=ON \
  -DMINIPIC_WINDOWS_QT="$qt" \
  -DMINIPIC_BUILD_TESTS=OFF \
  -DMINIPIC_WITH_LIBJPEG=ON \
  -DJPEG_INCLUDE_DIR="$libjpeg/include" \
  -DJPEG_LIBRARY_RELEASE="$libjpeg/lib/libjpeg.a" >/dev/null
cmake --build "$build" -j "$jobs" --target minipic update-minipic

rm -rf "$stage" "$zip"
mkdir -p "$stage"
cp "$build/cli/minipic.exe" "$build/app/update-minipic.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/minipic.exe" "$stage/update-minipic.exe"

# Only the system's own DLLs may be needed: anything else would have to be
# shipped beside the programs.
for exe in "$stage"/*.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  foreign=$(grep -v -x -E '(kernel32|msvcrt|shell32|user32|advapi32|ucrtbase|gdi32|comdlg32|ole32|oleaut32|uuid|winmm|imm32|ws2_32|shlwapi|uxtheme|dwmapi|version|netapi32|userenv|mpr|dwrite|d3d9|d3d11|d3d12|dxgi|setupapi|wtsapi32|authz|comctl32|shcore|winspool\.drv|rpcrt4|secur32|crypt32|bcrypt|ntdll|cfgmgr32|propsys|powrprof)\.dll|api-ms-win-.*\.dll|winspool\.drv' <<<"$imports" || true)
  if [[ -n $foreign ]]; then
    echo "build-windows: $(basename "$exe") needs DLLs that Windows does not have: $foreign" >&2
    exit 1
  fi
done

cat >"$stage/README.txt" <<TEXT
Update Minipic ${version} for Windows (64-bit)

Update Minipic gives a JPEG photo a fresh Exif thumbnail, the small preview
picture that file managers, cameras and photo sites show, made from the whole
photo. It also records the photo's size in pixels. The photo itself is copied
as it is, never compressed again. It can also remove the Exif block instead.

Nothing to install: unpack this folder anywhere and start update-minipic.exe.

THE WINDOW (update-minipic.exe)
  1. Drop a JPEG photo on the window, or choose File > Open.
  2. Choose the thumbnail's size (long side 240, 180 or 120 pixels) and its
     quality (90, 70 or 45). Tick the box to remove the Exif block instead.
  3. The new thumbnail and its size in bytes are shown, and a save dialog
     offers a new name beside the photo: "name(1).jpg", "name(2).jpg", ...
     Your original photo is never changed.
  You can also drop a photo on update-minipic.exe itself, or choose it with
  "Open with" in Explorer.

THE COMMAND-LINE TOOL (minipic.exe), for whole folders
  Run it from a command prompt or PowerShell, for example

      minipic.exe -s 240 C:\\Photos\\Holiday
      minipic.exe -r --out-dir D:\\Thumbs C:\\Photos
      minipic.exe --strip photo.jpg
      minipic.exe --audit -r C:\\Photos

  Each result is written beside its input as "name(n).jpg" with the first
  free n from 1 to 999; inputs are never changed unless --in-place is given.
  Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage
  error. "minipic.exe --help" lists every option.

Unicode names and paths longer than 260 characters are handled. A photo that
another program holds open is reported and left alone.
TEXT
sed -i 's/$/\r/' "$stage/README.txt"
(cd "$root/dist" && zip -q -r -X "$zip" "$name")
echo "-- $zip" >&2
