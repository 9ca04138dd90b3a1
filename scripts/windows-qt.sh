#!/usr/bin/env bash
# Cross-builds Qt (qtbase: Core, Gui, Widgets, Test, the Windows platform
# plugin and styles) for 64-bit Windows as static libraries, from Debian's own
# source package of the version the Linux build uses, and installs it into a
# cache outside the checkout, shared by every clone and CI run on the machine:
#
#   ${MINIPIC_QT_CACHE:-~/.cache/minipic/qt-windows}/<version>-<options hash>
#
# Prints that folder. A finished installation is reused as it is; a build is
# installed beside its final place and moved there only when complete, so an
# interrupted one is never taken for finished. The host's Qt tools (moc, rcc,
# uic) from Debian do the code generation.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
if [[ -z $version ]]; then
  echo "windows-qt: qt6-base-dev is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# Everything that decides what gets built is part of the cache key.
configure_options=(
  -static -release
  # Smaller code and a fifth less compiler time than -O2: the window spends
  # its time in the program's own picture code, not in Qt's.
  -optimize-size
  -qt-host-path /usr
  -qt-zlib -qt-libpng -qt-harfbuzz -qt-freetype -qt-pcre
  # Qt's JPEG plugin uses the program's own libjpeg-turbo: a second, bundled
  # one of another ABI version must not be linked beside it.
  -system-libjpeg
  -no-opengl -no-dbus -no-icu
  -no-feature-sql -no-feature-network -no-feature-printsupport
  # Modules, widgets and formats the window does not use, left out to shorten
  # the build. (Direct2D stays: without it Qt 6.4 leaves out the DirectWrite
  # font database that its Windows platform plugin still calls.)
  -no-feature-concurrent -no-feature-xml
  -no-feature-graphicsview -no-feature-mdiarea -no-feature-calendarwidget
  -no-feature-lcdnumber -no-feature-dial -no-feature-wizard -no-feature-columnview
  -no-feature-splashscreen -no-feature-toolbox -no-feature-keysequenceedit
  -no-feature-datawidgetmapper -no-feature-fontcombobox -no-feature-undoview
  -no-feature-undocommand -no-feature-systemtrayicon -no-feature-movie
  -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
  # Debian's source leaves out the bundled wintab.h that tablet events need.
  -no-feature-tabletevent
  -nomake tests -nomake examples
)
# The libjpeg-turbo for Windows (scripts/windows-libjpeg.sh), the same
# version and ABI as the one the program links.
scripts/windows-libjpeg.sh >&2
libjpeg=$root/build/windows-libjpeg/install
libjpeg_version=$(dpkg-query -W -f='${source:Version}' libjpeg62-turbo-dev)
cmake_options=(
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DJPEG_INCLUDE_DIR="$libjpeg/include"
  -DJPEG_LIBRARY_RELEASE="$libjpeg/lib/libjpeg.a"
)
# No temporary assembler files: over a thousand compiler runs.
compiler_flags=(-DCMAKE_C_FLAGS=-pipe -DCMAKE_CXX_FLAGS=-pipe)
cmake_options+=("${compiler_flags[@]}")
key_text="$version ${configure_options[*]} ${compiler_flags[*]} libjpeg $libjpeg_version $(sha256sum <"$root/cmake/mingw-w64-x86_64.cmake")"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-12)
cache=${MINIPIC_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/minipic/qt-windows}
prefix=$cache/${version//[^A-Za-z0-9.]/_}-$key
mkdir -p "$cache"

if [[ -f $prefix/.complete ]]; then
  printf '%s\n' "$prefix"
  exit 0
fi

# Two runs at once (a test lane and a release build, or two clones) build it
# only once: the second waits for the first and then reuses its result.
exec 9>"$cache/.lock"
flock 9
if [[ -f $prefix/.complete ]]; then
  printf '%s\n' "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/minipic-qt.XXXXXX")
trap 'rm -rf "$work"' EXIT
source scripts/lib/debian-source.sh
srcdir=$(fetch_debian_source qt6-base "$version" "$work")
if [[ ! -x $srcdir/configure ]]; then
  echo "windows-qt: the unpacked source has no configure script" >&2
  exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
build=$work/build
mkdir -p "$build"
rm -rf "$prefix.new"
echo "-- configuring Qt $version for x86_64-w64-mingw32 (log: $build/configure.log)" >&2
start=$(date +%s)
# CPU seconds (user + system) of the commands run so far, from the shell's
# own "times" (its second line), kept in a file: a command substitution would
# ask a subshell.
cpu_seconds() {
  tail -n 1 "$1" | awk '{ t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t }'
}
times >"$build/cpu.start"
(cd "$build" && "$srcdir/configure" -prefix "$prefix.new" "${configure_options[@]}" -- "${cmake_options[@]}") \
  >"$build/configure.log" 2>&1 || {
  tail -n 60 "$build/configure.log" >&2
  echo "windows-qt: configure failed" >&2
  exit 1
}
echo "-- building Qt (about 1,000 steps; half an hour on two cores)" >&2
cmake --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 || {
  grep -E -B2 -A8 'error|Error' "$build/build.log" | tail -n 80 >&2
  echo "windows-qt: build failed" >&2
  exit 1
}
cmake --install "$build" >"$build/install.log" 2>&1 || {
  tail -n 40 "$build/install.log" >&2
  exit 1
}
printf '%s\n%s\n' "$version" "${configure_options[*]}" >"$prefix.new/.complete"
rm -rf "$prefix"
mv "$prefix.new" "$prefix"
times >"$build/cpu.end"
echo "-- Qt for Windows in $prefix ($(($(date +%s) - start)) s; $(($(cpu_seconds "$build/cpu.end") - $(cpu_seconds "$build/cpu.start"))) s of CPU time)" >&2
printf '%s\n' "$prefix"
