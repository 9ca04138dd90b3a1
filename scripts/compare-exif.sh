#!/usr/bin/env bash
# scripts/compare-exif.sh [REV]
#
# Whether a change to the Exif code kept its behaviour: builds
# fuzz/DumpExifBlock.cpp against the core of REV (default HEAD) and against
# the working tree, runs both over the Exif target's inputs (the APP1
# payloads of the sample photos, the committed seeds, the kept inputs and the
# fuzz corpus in fuzz/work/exif_block/corpus, if any) and compares what they
# print: every maker note's layout, readings, values and moved bytes, and the
# writer's bytes. Run scripts/fuzz.sh once first to extract the payloads and
# to grow a corpus. Exits non-zero when any input differs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rev=${1:-HEAD}
work="$root/fuzz/work/compare"
rm -rf "$work"
mkdir -p "$work/before"
git archive "$rev" platform segments exif | tar -x -C "$work/before"

build() { # tree output
  g++ -O1 -std=c++20 -I"$1" -I"$root/fuzz" "$root/fuzz/DumpExifBlock.cpp" \
    "$1"/platform/*.cpp "$1"/segments/*.cpp "$1"/exif/*.cpp -ljpeg -lpthread -o "$2"
}
build "$work/before" "$work/dump-before" &
build "$root" "$work/dump-after"
wait $!

inputs="$work/inputs"
for d in fuzz/work/seeds/exif_block fuzz/seeds/exif_block fuzz/regressions/exif_block fuzz/work/exif_block/corpus; do
  [[ -d "$d" ]] && find "$d" -type f ! -name '.*'
done | sort >"$inputs"
echo "compare-exif: $(wc -l <"$inputs") inputs, $rev against the working tree" >&2
xargs -a "$inputs" "$work/dump-before" >"$work/before.txt"
xargs -a "$inputs" "$work/dump-after" >"$work/after.txt"
if cmp -s "$work/before.txt" "$work/after.txt"; then
  echo "compare-exif: the same on every input ($(grep -c '^note ' "$work/after.txt") maker notes)" >&2
else
  echo "compare-exif: they differ; the first differences:" >&2
  diff "$work/before.txt" "$work/after.txt" | head -n 40 >&2
  exit 1
fi
