#!/usr/bin/env bash
# scripts/windows-stage.sh BUILD FOLDER VERSION
# Fills FOLDER with what a Windows user gets, in the zip and from the
# installer alike: update-minipic.exe (the window) and minipic.exe (the
# command-line tool) of the Windows build in BUILD, stripped, and README.txt
# (packaging/windows/README.txt, with Windows line ends). Each program is
# self-contained: Qt, libjpeg-turbo, the C++ runtime and winpthread are linked
# in, so no DLL goes beside them; a program that imports any other DLL stops
# the staging.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if (($# != 3)); then
  echo "usage: scripts/windows-stage.sh BUILD FOLDER VERSION" >&2
  exit 2
fi
build=$1
stage=$2
version=$3

rm -rf "$stage"
mkdir -p "$stage"
cp "$build/cli/minipic.exe" "$build/app/update-minipic.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/minipic.exe" "$stage/update-minipic.exe"

# Only the system's own DLLs may be needed: anything else would have to be
# shipped beside the programs.
for exe in "$stage"/*.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  foreign=$(grep -v -x -E '(kernel32|msvcrt|shell32|user32|advapi32|ucrtbase|gdi32|comdlg32|ole32|oleaut32|uuid|winmm|imm32|ws2_32|shlwapi|uxtheme|dwmapi|version|netapi32|userenv|mpr|dwrite|d3d9|d3d11|d3d12|dxgi|setupapi|wtsapi32|authz|comctl32|shcore|winspool\.drv|rpcrt4|secur32|crypt32|bcrypt|ntdll|cfgmgr32|propsys|powrprof)\.dll|api-ms-win-.*\.dll|winspool\.drv' <<<"$imports" || true)
  if [[ -n $foreign ]]; then
    echo "windows-stage: $(basename "$exe") needs DLLs that Windows does not have: $foreign" >&2
    exit 1
  fi
done

sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"
