#!/usr/bin/env bash
# cmake/wine-run.sh WINE PROGRAM [ARGS...]
# Runs a Windows test program under Wine for CTest. On a busy machine Wine
# now and then fails to start a program at all: it exits at once, non-zero,
# having printed nothing. Such a start is tried again, at most twice. Once
# the program has printed anything it has started, and its result stands.
set -uo pipefail
wine=$1
shift
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$err" "$out"' EXIT
for try in 1 2 3; do
  # Standard output goes on as it comes (a test that hangs shows how far it
  # got); standard error follows when the program ends.
  "$wine" "$@" 2>"$err" | tee "$out"
  status=${PIPESTATUS[0]}
  cat "$err" >&2
  if ((status == 0)) || [[ -s $out || -s $err ]]; then
    break
  fi
  if ((try < 3)); then
    echo "wine-run: $(basename "$1") did not start (exit status $status); trying again" >&2
  fi
done
exit "$status"
