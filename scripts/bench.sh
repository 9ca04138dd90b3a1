#!/usr/bin/env bash
# Times the whole job on real photos: load the file, give it a new thumbnail
# of 240 pixels, save it to a new file. Two references run on the same files in
# the same run: `djpeg -scale 1/8` (about the least work any decoder must do)
# and `jhead -rgt240` on a fresh copy (a peer that regenerates thumbnails).
# Prints the best wall and CPU times of REPS runs, the ratios and the peak
# memory. Goals: at most 1.3 times djpeg's time, at least 5 times faster than
# jhead, and for a 24-megapixel photo a peak under 3 x the file size + 32 MiB.
#
# Usage: scripts/bench.sh [REPS]        (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

reps=${1:-7}
build=$root/build/bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMINIPIC_BUILD_APP=OFF -DMINIPIC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target minipic-bench >/dev/null
bench=$build/bench/minipic-bench

corpus=${MINIPIC_CORPUS_DIR:-$root/../shared/corpus}
data=$root/build/bench-data # the pictures made below, kept between runs
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Larger pictures than the corpus has: a corpus photo scaled up with some
# grain, so that it compresses like a camera file, written by cjpeg
# (baseline, 4:2:0, quality 92).
make_picture() {
  local name=$1 geometry=$2
  if [[ ! -s $data/$name.jpg ]]; then
    echo "making $name.jpg ($geometry)" >&2
    /usr/bin/convert "$corpus/mobile/jolla.jpg" -resize "$geometry!" -attenuate 0.4 +noise Gaussian \
      ppm:"$work/$name.ppm"
    cjpeg -quality 92 -outfile "$data/$name.jpg" "$work/$name.ppm"
    rm -f "$work/$name.ppm"
  fi
}
make_picture 24mp 6000x4000
make_picture 48mp 8000x6000

files=("$corpus"/hdr/*.jpg "$corpus"/mobile/*.jpg "$data/24mp.jpg" "$data/48mp.jpg")

echo "reps=$reps; best of the runs in ms, wall and CPU (user + sys); the CPU ratios are the steadier"
echo "figures on a shared machine. rss: our peak resident memory in MiB."
printf '%-22s %6s %8s %8s %8s %8s %8s %8s %7s %7s %7s %7s %7s\n' \
  file MiB our_wall our_cpu djp_wall djp_cpu jh_wall jh_cpu djp/cpu djp/wal jh/cpu jh/wall rss
summary=$work/summary
: >"$summary"
for f in "${files[@]}"; do
  bytes=$(stat -c %s "$f")
  read -r ow _ oc _ orss < <("$bench" time "$reps" -- "$bench" job "$f" "$work/out.jpg" 240 90)
  read -r dw _ dc _ _ < <("$bench" time "$reps" -- djpeg -scale 1/8 -outfile /dev/null "$f")
  # jhead regenerates only a thumbnail that is there, so it works on our
  # result: the same picture data, with a thumbnail to replace.
  cp "$work/out.jpg" "$work/jhead-source.jpg"
  cp "$work/jhead-source.jpg" "$work/jhead.jpg"
  jhead -q -rgt240 "$work/jhead.jpg" >/dev/null 2>&1 || true
  if cmp -s "$work/jhead-source.jpg" "$work/jhead.jpg"; then
    echo "warning: jhead -rgt240 left $(basename "$f") unchanged" >&2
  fi
  read -r jw _ jc _ _ < <("$bench" time "$reps" --quiet --fresh "$work/jhead-source.jpg" "$work/jhead.jpg" -- \
    jhead -q -rgt240 "$work/jhead.jpg")
  echo "$bytes $ow $oc $dw $dc $jw $jc $orss" >>"$summary"
  awk -v name="$(basename "$f")" -v b="$bytes" -v ow="$ow" -v oc="$oc" -v dw="$dw" -v dc="$dc" \
    -v jw="$jw" -v jc="$jc" -v rss="$orss" 'BEGIN {
      printf "%-22s %6.2f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %7.2f %7.2f %7.1f %7.1f %7.1f\n",
        name, b / 1048576, ow, oc, dw, dc, jw, jc, oc / dc, ow / dw, jc / oc, jw / ow, rss / 1024 }'
done

awk -v big="$(stat -c %s "$data/24mp.jpg")" '
  { n++; ow += $2; oc += $3; dw += $4; dc += $5; jw += $6; jc += $7
    if ($1 == big) { rss = $8 / 1024; limit = 3 * $1 / 1048576 + 32 } }
  END {
    printf "\nall %d files: ours / djpeg -scale 1/8 = %.2f CPU, %.2f wall (goal <= 1.3)\n", n, oc / dc, ow / dw
    printf "all %d files: jhead -rgt240 / ours   = %.1f CPU, %.1f wall (goal >= 5)\n", n, jc / oc, jw / ow
    printf "24 MP peak memory: %.1f MiB; limit 3 x file + 32 MiB = %.1f MiB (%s)\n", rss, limit,
      rss < limit ? "met" : "NOT met"
  }' "$summary"

# ---- the command-line tool's own benchmark --------------------------------
# bench/bench-cli.sh belongs to the command-line tool; it runs here when it
# exists, after the figures above.
if [[ -x bench/bench-cli.sh ]]; then
  echo
  echo "== bench/bench-cli.sh"
  bench/bench-cli.sh
fi

# The audit's files per second beside the thumbnail mode (bench/bench-audit.sh).
if [[ -x bench/bench-audit.sh ]]; then
  echo
  echo "== bench/bench-audit.sh"
  bench/bench-audit.sh
fi
