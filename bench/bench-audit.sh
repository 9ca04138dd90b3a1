#!/usr/bin/env bash
# Files per second of `minipic --audit` beside the thumbnail mode on the same
# copies in the same run, with one job: the audit decodes the picture at the
# scale the update uses, but encodes and writes nothing, so it should be the
# faster of the two. A third line times `--only-stale --in-place` on a set
# whose thumbnails are all fresh (the second run over a repaired library).
#
#   bench/bench-audit.sh [path/to/minipic]
#
# Without an argument (or $MINIPIC) a Release build of minipic is made in
# build/bench-cli. BENCH_AUDIT_COPIES (default 4) copies of the full-size
# corpus photos (hdr/, mobile/) and of the camera photos with a thumbnail
# (exif-org/, gps/) make the set; BENCH_AUDIT_ROUNDS (default 3) rounds, the
# best round counts. Copying is not timed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/bench-common.sh
source "$root/bench/bench-common.sh"
minipic=$(bench_minipic "${1:-}")
command -v /usr/bin/time >/dev/null || { echo "bench-audit: needs /usr/bin/time (package time)" >&2; exit 1; }

corpus=${MINIPIC_CORPUS_DIR:-$root/../shared/corpus}
photos=("$corpus"/hdr/*.jpg "$corpus"/mobile/*.jpg "$corpus"/exif-org/*.jpg "$corpus"/gps/*.jpg)
[[ -f ${photos[0]} ]] || { echo "bench-audit: no photos under $corpus" >&2; exit 1; }
copies=${BENCH_AUDIT_COPIES:-4}
rounds=${BENCH_AUDIT_ROUNDS:-3}
files=$(( ${#photos[@]} * copies ))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs minipic with the given options over the set; prints wall and CPU seconds.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$minipic" "$@" "$work/set" >/dev/null 2>"$work/err" ||
    { echo "bench-audit: failed: minipic $*" >&2; cat "$work/err" >&2; exit 1; }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

for ((r = 1; r <= rounds; r++)); do
  prepare
  keep audit "$(timed --audit -j 1)"
  keep update "$(timed --in-place -j 1)"
  # Every thumbnail is fresh now: the audit leaves every file as it is.
  keep fresh "$(timed --only-stale --in-place -j 1)"
done

awk -v n="$files" -v a="${best[audit]}" -v u="${best[update]}" -v f="${best[fresh]}" -v rounds="$rounds" \
    -v load="$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo '?')" 'BEGIN {
  split(a, A, " "); split(u, U, " "); split(f, F, " ")
  printf "minipic --audit: %d files, best of %d rounds, load average %s\n", n, rounds, load
  printf "  %-36s %8s %10s %8s %12s\n", "", "wall s", "files/s", "cpu s", "cpu ms/file"
  printf "  %-36s %8.3f %10.2f %8.2f %12.1f\n", "minipic --audit -j 1", A[1], n / A[1], A[2], 1000 * A[2] / n
  printf "  %-36s %8.3f %10.2f %8.2f %12.1f\n", "minipic --in-place -j 1 (thumbnails)", U[1], n / U[1], U[2], 1000 * U[2] / n
  printf "  %-36s %8.3f %10.2f %8.2f %12.1f\n", "minipic --only-stale, all fresh", F[1], n / F[1], F[2], 1000 * F[2] / n
  printf "  ratio files/s audit / thumbnail mode: %.2f (cpu %.2f)\n", U[1] / A[1], U[2] / A[2]
}'
