#!/usr/bin/env bash
# Files per second of the command-line tool over the full-size corpus photos
# (hdr/, mobile/), with one job and with two, beside `jhead -rgt240` on the
# same copies in the same run; prints the ratios.
#
#   bench/bench-cli.sh [path/to/minipic]
#
# Without an argument (or $MINIPIC) a Release build of minipic is made in
# build/bench-cli. BENCH_CLI_COPIES (default 4) copies of each photo make one
# round; BENCH_CLI_ROUNDS (default 3) rounds, best round counts. Both tools
# rewrite the copies in place with a 240-pixel thumbnail; copying is not timed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

minipic=${1:-${MINIPIC:-}}
if [[ -z $minipic ]]; then
  build=$root/build/bench-cli
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMINIPIC_BUILD_APP=OFF -DMINIPIC_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target minipic -j 2 >/dev/null
  minipic=$build/cli/minipic
fi
command -v jhead >/dev/null || { echo "bench-cli: jhead is not installed (scripts/install-deps.sh)" >&2; exit 1; }
command -v mogrify >/dev/null || { echo "bench-cli: jhead -rgt needs ImageMagick's mogrify" >&2; exit 1; }

corpus=${MINIPIC_CORPUS_DIR:-$root/../shared/corpus}
photos=("$corpus"/hdr/*.jpg "$corpus"/mobile/*.jpg)
[[ -f ${photos[0]} ]] || { echo "bench-cli: no photos under $corpus/hdr and $corpus/mobile" >&2; exit 1; }
copies=${BENCH_CLI_COPIES:-4}
rounds=${BENCH_CLI_ROUNDS:-3}
files=$(( ${#photos[@]} * copies ))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prepare() {
  rm -rf "$work/set"
  mkdir "$work/set"
  local c p
  for ((c = 1; c <= copies; c++)); do
    for p in "${photos[@]}"; do
      cp "$p" "$work/set/c${c}_$(basename "$p")"
    done
  done
  sync
}

now() { date +%s.%N; }

# Runs one tool over a fresh set of copies; prints the seconds it took.
timed() {
  prepare
  local start end
  start=$(now)
  "$@" >/dev/null 2>"$work/err" || { echo "bench-cli: failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

# How many copies a tool actually changed (jhead leaves photos without a
# thumbnail alone).
changed() {
  local n=0 f
  for f in "$work"/set/*.jpg; do
    local base=${f##*/}
    base=${base#c*_}
    local orig
    for orig in "${photos[@]}"; do
      [[ ${orig##*/} == "$base" ]] && { cmp -s "$f" "$orig" || n=$((n + 1)); break; }
    done
  done
  echo "$n"
}

best_j1= best_j2= best_jhead=
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
for ((r = 1; r <= rounds; r++)); do
  # Interleaved, so that the load of a shared machine falls on all three alike.
  best_j1=$(min "$best_j1" "$(timed "$minipic" -s 240 --in-place -j 1 "$work/set")")
  best_j2=$(min "$best_j2" "$(timed "$minipic" -s 240 --in-place -j 2 "$work/set")")
  changed_minipic=$(changed)
  best_jhead=$(min "$best_jhead" "$(timed jhead -q -rgt240 "$work"/set/*.jpg)")
  changed_jhead=$(changed)
done

awk -v n="$files" -v j1="$best_j1" -v j2="$best_j2" -v jh="$best_jhead" \
    -v cm="$changed_minipic" -v cj="$changed_jhead" -v photos="${#photos[@]}" -v copies="$copies" -v rounds="$rounds" 'BEGIN {
  printf "minipic batch: %d files (%d full-size photos x %d copies), best of %d rounds\n", n, photos, copies, rounds
  printf "  %-22s %8.3f s %8.2f files/s\n", "minipic -s 240 -j 1", j1, n / j1
  printf "  %-22s %8.3f s %8.2f files/s\n", "minipic -s 240 -j 2", j2, n / j2
  printf "  %-22s %8.3f s %8.2f files/s  (changed %d of %d files; it skips photos without a thumbnail)\n", "jhead -rgt240", jh, n / jh, cj, n
  printf "  files changed by minipic: %d of %d\n", cm, n
  printf "  ratio minipic -j 1 / jhead: %.2f\n", jh / j1
  printf "  ratio minipic -j 2 / jhead: %.2f\n", jh / j2
  printf "  ratio minipic -j 2 / -j 1:  %.2f\n", j1 / j2
}'
