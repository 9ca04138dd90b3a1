#!/usr/bin/env bash
# Cross-builds libjpeg-turbo for 64-bit Windows (MinGW-w64) as a static
# library, from Debian's own source package of the version the Linux build
# links, and installs it into build/windows-libjpeg/install. Runs once per
# checkout: a finished installation there is reused as it is.
#
# The source package comes through apt with a private configuration made from
# the machine's own sources (their "deb" entries turned into "deb-src"), so the
# system's apt configuration and package lists stay untouched. apt checks the
# downloaded files against the signed Release of the archive as it does for
# every package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cache=$root/build/windows-libjpeg
prefix=$cache/install
if [[ -f $prefix/lib/libjpeg.a && -f $prefix/include/jpeglib.h ]]; then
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
# apt's download helper runs as the unprivileged _apt user when started by root.
chmod 755 "$tmp"
mkdir -p "$tmp/sources.list.d" "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/src"
touch "$tmp/sources.list"
if id _apt >/dev/null 2>&1 && [[ $(id -u) -eq 0 ]]; then
  chown -R _apt "$tmp/lists" "$tmp/src"
fi

# One-line sources: "deb [options] URI suite components" -> "deb-src ...".
to_deb_src_list() {
  sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$1"
}
# deb822 sources: a stanza whose Types name "deb" gets "deb-src" instead.
to_deb_src_sources() {
  awk '/^Types:/ { if ($0 ~ /(^|[[:space:]])deb([[:space:]]|$)/) print "Types: deb-src"; else print "Types: none"; next }
       { print }' "$1" |
    awk 'BEGIN { RS = ""; ORS = "\n\n" } !/\nTypes: none/ && !/^Types: none/'
}

shopt -s nullglob
n=0
if [[ -f /etc/apt/sources.list ]]; then
  to_deb_src_list /etc/apt/sources.list >"$tmp/sources.list.d/$n.list"
  n=$((n + 1))
fi
for f in /etc/apt/sources.list.d/*.list; do
  to_deb_src_list "$f" >"$tmp/sources.list.d/$n.list"
  n=$((n + 1))
done
for f in /etc/apt/sources.list.d/*.sources; do
  to_deb_src_sources "$f" >"$tmp/sources.list.d/$n.sources"
  n=$((n + 1))
done
shopt -u nullglob

apt_opts=(
  -o "Dir::Etc::SourceList=$tmp/sources.list"
  -o "Dir::Etc::SourceParts=$tmp/sources.list.d"
  -o "Dir::State::Lists=$tmp/lists"
  -o "Dir::Cache=$tmp/cache"
)
echo "-- fetching libjpeg-turbo $version source through apt" >&2
# A third-party archive without source indexes must not stop the run: apt-get
# source below fails clearly when Debian's index is missing too.
apt-get "${apt_opts[@]}" -q update >"$tmp/update.log" 2>&1 || {
  echo "windows-libjpeg: apt-get update reported problems:" >&2
  grep -E '^(E|W):' "$tmp/update.log" >&2 || true
}
(cd "$tmp/src" && apt-get "${apt_opts[@]}" -q source "libjpeg-turbo=$version" >"$tmp/source.log" 2>&1) || {
  cat "$tmp/source.log" >&2
  echo "windows-libjpeg: apt-get source libjpeg-turbo=$version failed" >&2
  exit 1
}
srcdir=$(find "$tmp/src" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
if [[ -z $srcdir || ! -f $srcdir/CMakeLists.txt ]]; then
  cat "$tmp/source.log" >&2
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
  -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON >"$tmp/configure.log" 2>&1 || {
  cat "$tmp/configure.log" >&2
  exit 1
}
cmake --build "$cache/build" -j "$jobs" --target jpeg-static >"$tmp/build.log" 2>&1 || {
  tail -n 50 "$tmp/build.log" >&2
  exit 1
}
mkdir -p "$cache/install.new/lib" "$cache/install.new/include"
cp "$cache/build/libjpeg.a" "$cache/install.new/lib/"
cp "$srcdir/jpeglib.h" "$srcdir/jmorecfg.h" "$srcdir/jerror.h" "$cache/build/jconfig.h" \
  "$cache/install.new/include/"
rm -rf "$cache/build" "$prefix"
mv "$cache/install.new" "$prefix"
echo "-- libjpeg-turbo for Windows in $prefix" >&2
