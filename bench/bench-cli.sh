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
# CPU seconds are printed beside the wall time: on a machine shared with other
# work, -j 2 can only be as fast as the CPU share the system grants it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/bench-common.sh
source "$root/bench/bench-common.sh"
minipic=$(bench_minipic "${1:-}")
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

# Runs one tool over a fresh set of copies; prints its wall and CPU seconds
# (user + system, children such as jhead's mogrify included).
timed() {
  prepare
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "bench-cli: failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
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
      [[ $(basename "$(dirname "$orig")")_${orig##*/} == "$base" ]] && { cmp -s "$f" "$orig" || n=$((n + 1)); break; }
    done
  done
  echo "$n"
}

command -v /usr/bin/time >/dev/null || { echo "bench-cli: needs /usr/bin/time (package time)" >&2; exit 1; }

# The best round of each tool: the one with the least wall time.
for ((r = 1; r <= rounds; r++)); do
  # Interleaved, so that the load of a shared machine falls on all three alike.
  keep j1 "$(timed "$minipic" -s 240 --in-place -j 1 "$work/set")"
  keep j2 "$(timed "$minipic" -s 240 --in-place -j 2 "$work/set")"
  changed_minipic=$(changed)
  keep jhead "$(timed jhead -q -rgt240 "$work"/set/*.jpg)"
  changed_jhead=$(changed)
done

read -r j1 j1c <<<"${best[j1]}"
read -r j2 j2c <<<"${best[j2]}"
read -r jh jhc <<<"${best[jhead]}"
awk -v n="$files" -v j1="$j1" -v j2="$j2" -v jh="$jh" -v j1c="$j1c" -v j2c="$j2c" -v jhc="$jhc" \
    -v cm="$changed_minipic" -v cj="$changed_jhead" -v photos="${#photos[@]}" -v copies="$copies" \
    -v rounds="$rounds" -v load="$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo '?')" 'BEGIN {
  printf "minipic batch: %d files (%d full-size photos x %d copies), best of %d rounds, load average %s\n", n, photos, copies, rounds, load
  printf "  %-20s %8s %10s %8s %12s\n", "", "wall s", "files/s", "cpu s", "cpu ms/file"
  printf "  %-20s %8.3f %10.2f %8.2f %12.1f\n", "minipic -s 240 -j 1", j1, n / j1, j1c, 1000 * j1c / n
  printf "  %-20s %8.3f %10.2f %8.2f %12.1f\n", "minipic -s 240 -j 2", j2, n / j2, j2c, 1000 * j2c / n
  printf "  %-20s %8.3f %10.2f %8.2f %12.1f\n", "jhead -rgt240", jh, n / jh, jhc, 1000 * jhc / n
  printf "  files changed: minipic %d of %d, jhead %d of %d (jhead skips photos without a thumbnail)\n", cm, n, cj, n
  printf "  ratio files/s minipic -j 1 / jhead: %.2f (cpu %.2f)\n", jh / j1, jhc / j1c
  printf "  ratio files/s minipic -j 2 / jhead: %.2f (cpu %.2f)\n", jh / j2, jhc / j2c
  printf "  ratio files/s minipic -j 2 / -j 1:  %.2f\n", j1 / j2
}'
