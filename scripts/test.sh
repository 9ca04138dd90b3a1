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

# The first run on a machine builds Qt for Windows, the longest step by far.
# It starts now, beside the Linux builds, and takes the cores they leave idle
# while their tests run; the Windows lane waits for it. On a machine that has
# Qt cached it ends at once.
prepare=
if [[ -x scripts/test-windows.sh ]]; then
  mkdir -p "$root/build"
  prepare_log=$root/build/windows-prepare.log
  echo "== preparing the Windows libraries in the background (log: $prepare_log)" >&2
  setsid scripts/test-windows.sh --prepare </dev/null >"$prepare_log" 2>&1 &
  prepare=$!
  # A failed run does not leave the build going on without it.
  trap '[[ -n $prepare ]] && kill -- -"$prepare" 2>/dev/null || true' EXIT
fi

# Line tables only (-g1): file and line in the sanitizers' stack traces, and
# a third less compile time than full debug information.
run_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    "$@" >/dev/null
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
  # A failed preparation is repeated here, where its errors show.
  wait "$prepare" || echo "(the background preparation failed; trying again)" >&2
  prepare=
  grep -E '^-- (building|Qt for Windows|libjpeg-turbo for Windows)' "$prepare_log" >&2 || true
  scripts/test-windows.sh
fi

if [[ -x scripts/fuzz.sh ]]; then
  echo "== fuzz targets over their seeds and regression inputs" >&2
  scripts/fuzz.sh 0
fi

echo "All tests passed." >&2
