#!/usr/bin/env bash
# Builds update-minipic_<version>_amd64.deb: a release build with Debian's
# hardening flags, packed by CPack, its Depends worked out by dpkg-shlibdeps.
# Prints the path of the package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

dir=${MINIPIC_PACKAGE_DIR:-$root/build/package}
jobs=$(nproc 2>/dev/null || echo 2)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMINIPIC_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  ${MINIPIC_SCREENSHOTS_URL:+-DMINIPIC_SCREENSHOTS_URL="$MINIPIC_SCREENSHOTS_URL"} >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
rm -f "$dir"/update-minipic_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/update-minipic_*.deb
