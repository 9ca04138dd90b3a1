#!/usr/bin/env bash
# tests/windows/console-test.sh WINE MINIPIC_EXE PHOTO
# minipic.exe writing to a console: on a terminal (script(1) makes one) Wine
# gives the program a console, which shows what it is given in its own code
# page. Japanese names on standard output and standard error must come out as
# they are.
set -euo pipefail
if (($# != 3)); then
  echo "usage: tests/windows/console-test.sh WINE MINIPIC_EXE PHOTO" >&2
  exit 2
fi
wine=$1
exe=$(realpath "$2")
photo=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/console-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp "$photo" "$tmp/日本語の写真.jpg"
printf 'no JPEG' >"$tmp/壊れた.jpg"
cd "$tmp"
# The console draws blanks as cursor moves and hides the cursor while it
# writes: what a reader of the screen sees, without the escape sequences.
screen=$(script -qc "$(printf '%q ' "$wine" "$exe" -v 日本語の写真.jpg 壊れた.jpg)" /dev/null </dev/null |
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[?0-9;]*[A-Za-z]//g; s/\r//g')
status=0
for line in '日本語の写真.jpg -> 日本語の写真(1).jpg: thumbnail' 'minipic: 壊れた.jpg: cannot be decoded'; do
  grep -qF "$line" <<<"$screen" || { echo "console-test: \"$line\" is not on the console:" >&2; status=1; }
done
((status == 0)) || { printf '%s\n' "$screen" >&2; exit 1; }
[[ -f $tmp/日本語の写真\(1\).jpg ]] || { echo "console-test: nothing written" >&2; exit 1; }
echo "console-test: Japanese names on the console as they are"
