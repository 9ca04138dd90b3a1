#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# Windows build under Wine and the fuzz targets over their kept inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen

run_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== normal build" >&2
run_build "$root/build/test"

echo "== sanitizer build" >&2
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build "$root/build/test-asan" -DMINIPIC_SANITIZE=ON

if [[ -x scripts/test-windows.sh ]]; then
  echo "== Windows build under Wine" >&2
  scripts/test-windows.sh
fi

if [[ -x scripts/fuzz.sh ]]; then
  echo "== fuzz targets over their seeds and regression inputs" >&2
  scripts/fuzz.sh 0
fi

echo "All tests passed." >&2
