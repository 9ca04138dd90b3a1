#!/usr/bin/env bash
# The folder window against minipic on the same photos in the same run:
#  1. checking a folder of 1,000 photos (links to the corpus' camera photos)
#     takes at most 1.1 x the wall time of `minipic --audit -r -j N`, N the
#     number of cores; rounds interleaved, medians compared;
#  2. the window's event loop never pauses longer than 100 ms meanwhile (the
#     longest gap between two ticks of a 10 ms timer, over all rounds);
#  3. with every row shown (scrolled through to the end), the window of
#     10,000 small photos stays under 300 MB at its peak;
#  4. a library of 100,000 small photos: the check completes, the event loop
#     never pauses longer than 100 ms, and the peak stays under 600 MB
#     (skipped with BENCH_FOLDER_100K=0: it takes minutes).
#
#   bench/bench-folder.sh [ROUNDS]     (default 3)
#
# The window is driven offscreen by bench/FolderWindowBench.cpp. A Release
# build of both programs is made in build/bench-folder unless BENCH_BUILD
# names a build folder that has them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
command -v /usr/bin/time >/dev/null || { echo "bench-folder: needs /usr/bin/time (package time)" >&2; exit 1; }

build=${BENCH_BUILD:-$root/build/bench-folder}
if [[ -z ${BENCH_BUILD:-} ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMINIPIC_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j 2 --target minipic folder-window-bench >/dev/null
fi
minipic=$build/cli/minipic
driver=$build/bench/folder-window-bench
cores=$(nproc)

corpus=${MINIPIC_CORPUS_DIR:-$root/../shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1,000 names for the camera photos of the corpus, in turn. Links: the
# check reads, never writes, and the copies would only fill the disk.
photos=()
for p in "$corpus"/*.jpg "$corpus"/exif-org/*.jpg "$corpus"/gps/*.jpg; do
  djpeg -scale 1/8 -outfile /dev/null "$p" 2>/dev/null && photos+=("$p")
done
mkdir "$work/k1"
for ((i = 0; i < 1000; i++)); do
  ln "${photos[i % ${#photos[@]}]}" "$work/k1/p$i.jpg" 2>/dev/null || cp "${photos[i % ${#photos[@]}]}" "$work/k1/p$i.jpg"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/window" >"$work/minipic" >"$work/gaps"
for ((r = 1; r <= rounds; r++)); do
  /usr/bin/time -f '%e' -o "$work/t" "$minipic" --audit -r -j "$cores" "$work/k1" >/dev/null 2>&1 || true
  cat "$work/t" >>"$work/minipic"
  read -r _ scan _ gap _ rows _ _ < <("$driver" "$work/k1" 2>/dev/null)
  echo "$scan" >>"$work/window"
  echo "$gap" >>"$work/gaps"
done
m=$(median <"$work/minipic")
w=$(median <"$work/window")
gap=$(sort -n "$work/gaps" | tail -1)
echo "check of 1,000 photos ($rows rows), $rounds rounds, medians:"
echo "  minipic --audit -r -j $cores  ${m} s"
echo "  folder window          ${w} s   ratio $(awk -v a="$w" -v b="$m" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.10)"
echo "  longest event-loop gap ${gap} ms (goal <= 100)"

# 10,000 small photos, each with a thumbnail that no longer shows it: every
# row listed with both pictures.
convert -size 640x480 plasma:fractal -seed 7 "$work/small.jpg" 2>/dev/null ||
  convert -size 640x480 gradient:red-blue "$work/small.jpg"
"$minipic" -s 160 --in-place "$work/small.jpg" >/dev/null
jpegtran -copy all -rotate 180 -outfile "$work/stale.jpg" "$work/small.jpg"
mkdir "$work/k10"
for ((i = 0; i < 10000; i++)); do
  ln "$work/stale.jpg" "$work/k10/s$i.jpg"
done
read -r _ scan _ gap _ rows _ peak < <("$driver" "$work/k10" 2>/dev/null)
echo "10,000 small photos ($rows rows shown): check ${scan} s, longest gap ${gap} ms, peak memory ${peak} MB (goal <= 300)"

# 100,000 small photos, in folders by month as libraries are kept: links to
# a few copies of the stale photo (a file system allows some 65,000 links
# to one file).
if [[ ${BENCH_FOLDER_100K:-1} != 0 ]]; then
  mkdir "$work/k100"
  for ((c = 0; c < 4; c++)); do cp "$work/stale.jpg" "$work/stale$c.jpg"; done
  for ((i = 0; i < 100000; i++)); do
    month=$work/k100/$((2000 + i / 12000))/$((i / 1000 % 12 + 1))
    [[ -d $month ]] || mkdir -p "$month"
    ln "$work/stale$((i % 4)).jpg" "$month/s$i.jpg"
  done
  read -r _ scan _ gap _ rows _ peak < <("$driver" "$work/k100" 2>/dev/null)
  echo "100,000 small photos ($rows rows shown): check ${scan} s, longest gap ${gap} ms (goal <= 100), peak memory ${peak} MB (goal <= 600)"
fi
