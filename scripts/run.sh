#!/usr/bin/env bash
# Installs what is missing, builds the desktop program in Release mode and
# starts it. Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMINIPIC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target update-minipic -j "$(nproc 2>/dev/null || echo 2)"
exec "$build/app/update-minipic" "$@"
