#!/usr/bin/env bash
# Times what a user runs: the built minipic, one process per photo and as one
# batch (-j 1, -j 2), in the thumbnail mode (-s 240) and the removal mode
# (--strip), on the largest decodable photos of the corpus. The references run
# on the same files in the same rounds, interleaved with ours so that the load
# of a shared machine falls on all alike:
#   djpeg -scale 1/8     about the least work any decoder must do
#   jhead -rgt240        a peer that regenerates thumbnails (on fresh copies)
#   jhead -purejpg       a peer that strips metadata (on fresh copies)
#   exiftool -all= -o    a peer that strips metadata, one call for all files
#   minipic-bench copy   a durable copy of the photo (written to a temporary
#                        file, flushed, renamed, the folder flushed)
#   jpegtran -rotate 90 -copy all   the lossless turn alone (on a copy marked
#                        Orientation 6, which our --upright turns the same way)
# The thumbnail mode runs once more on copies that carry an honest Photoshop
# thumbnail and an honest 640-pixel MPF large thumbnail besides the Exif one
# (bench/add-pictures.py): the update judges both and leaves them as they are.
# Each job runs once per round; the figures are medians over the rounds, per
# file summed over the files. Wall and CPU (user + system) seconds are given;
# the CPU figures are the steadier ones when other work shares the machine.
#
# Goals: thumbnail per file at most 1.15 x djpeg on the large photos and 1.5 x
# on the small ones; -j 2 at least 1.8 x the files per second of -j 1; strip
# per file at most 2 x jhead -purejpg and faster than exiftool -all=; peak
# memory of the thumbnail on the largest photo; --strip-all and --no-location
# --strip per file at most 1.0 x a durable copy; --upright per file at most
# 1.2 x jpegtran -rotate 90 -copy all plus a durable copy; the thumbnail of
# a photo with honest other pictures still at most 1.15 x djpeg.
#
# Usage: scripts/bench.sh [ROUNDS] [FILES]   (defaults 5 and 30)
#        BENCH_EXTRAS=0 scripts/bench.sh     without the tools' own benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

rounds=${1:-5}
count=${2:-30}
for tool in djpeg jhead exiftool mogrify convert jpegtran python3; do
  command -v "$tool" >/dev/null || scripts/install-deps.sh
done

build=$root/build/bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMINIPIC_BUILD_APP=OFF -DMINIPIC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target minipic minipic-bench >/dev/null
minipic=$build/cli/minipic
bench=$build/bench/minipic-bench

corpus=${MINIPIC_CORPUS_DIR:-$root/../shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/copy" "$work/turned" "$work/pictured"

# The photos: the COUNT largest (in pixels) that djpeg decodes without an error.
mapfile -t listing < <(exiftool -q -q -r -ext jpg -ext jpeg -p '$ImageWidth $ImageHeight $Directory/$FileName' \
  "$corpus" 2>/dev/null | sort -k1,1n -k2,2n | awk '{ $0 = $1 * $2 " " $0; print }' | sort -s -k1,1nr)
files=()
pixels=()
for line in "${listing[@]}"; do
  ((${#files[@]} < count)) || break
  read -r px _ _ path <<<"$line"
  djpeg -scale 1/8 -outfile /dev/null "$path" 2>/dev/null || continue
  files+=("$path")
  pixels+=("$px")
done
((${#files[@]} > 0)) || { echo "bench: no decodable photos under $corpus" >&2; exit 1; }
for i in "${!files[@]}"; do
  echo "$i ${pixels[$i]} $(stat -c %s "${files[$i]}") ${files[$i]#"$corpus"/}"
done >"$work/files"

# Copies marked as stored turned a quarter, for --upright and jpegtran.
turned=()
for f in "${files[@]}"; do
  t=$work/turned/$(basename "$f")
  exiftool -q -q -overwrite_original -Orientation#=6 -o "$t" "$f" 2>/dev/null || cp "$f" "$t"
  turned+=("$t")
done

# Copies with an honest Photoshop thumbnail and MPF large thumbnail.
pictured=()
for f in "${files[@]}"; do
  p=$work/pictured/$(basename "$f")
  bench/add-pictures.py "$f" "$p" 2>/dev/null || cp "$f" "$p"
  pictured+=("$p")
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
data=$work/data # round job file wall_ms cpu_ms rss_kib status
: >"$data"
record() { # JOB FILE-INDEX, then the helper's arguments
  local job=$1 index=$2
  shift 2
  echo "$round $job $index $("$bench" run "$@")" >>"$data"
}

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  # One process per photo, every job on a photo before the next photo.
  for i in "${!files[@]}"; do
    f=${files[$i]}
    copy=$work/copy/$(basename "$f")
    record djpeg "$i" -- djpeg -scale 1/8 -outfile /dev/null "$f"
    record thumb "$i" --clear "$work/out" -- "$minipic" -j 1 -s 240 --out-dir "$work/out" "$f"
    record thumb_pictures "$i" --clear "$work/out" -- "$minipic" -j 1 -s 240 --out-dir "$work/out" "${pictured[$i]}"
    record strip "$i" --clear "$work/out" -- "$minipic" -j 1 --strip --out-dir "$work/out" "$f"
    record jhead_rgt "$i" --fresh "$f" "$copy" -- jhead -q -rgt240 "$copy"
    record jhead_pure "$i" --fresh "$f" "$copy" -- jhead -q -purejpg "$copy"
    record durable "$i" --clear "$work/out" -- "$bench" copy "$f" "$work/out/copy.jpg"
    record strip_all "$i" --clear "$work/out" -- "$minipic" -j 1 --strip-all --out-dir "$work/out" "$f"
    record no_location "$i" --clear "$work/out" -- "$minipic" -j 1 --no-location --strip --out-dir "$work/out" "$f"
    t=${turned[$i]}
    record upright "$i" --clear "$work/out" -- "$minipic" -j 1 --upright=trim --strip --out-dir "$work/out" "$t"
    record upright_thumb "$i" --clear "$work/out" -- "$minipic" -j 1 --upright=trim -s 240 --out-dir "$work/out" "$t"
    record jpegtran "$i" --clear "$work/out" -- jpegtran -rotate 90 -copy all -outfile "$work/out/turned.jpg" "$t"
    record durable_turned "$i" --clear "$work/out" -- "$bench" copy "$t" "$work/out/copy.jpg"
  done
  # One process for all photos.
  record thumb_j1 all --clear "$work/out" -- "$minipic" -j 1 -s 240 --out-dir "$work/out" "${files[@]}"
  record strip_j1 all --clear "$work/out" -- "$minipic" -j 1 --strip --out-dir "$work/out" "${files[@]}"
  record thumb_j2 all --clear "$work/out" -- "$minipic" -j 2 -s 240 --out-dir "$work/out" "${files[@]}"
  record strip_j2 all --clear "$work/out" -- "$minipic" -j 2 --strip --out-dir "$work/out" "${files[@]}"
  record exiftool all --clear "$work/out" -- exiftool -q -all= -o "$work/out/" "${files[@]}"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
# The raw figures stay for a second look.
cp "$work/files" "$build/bench-files.txt"
cp "$data" "$build/bench-data.txt"

# A job that failed on a photo is reported; jhead -rgt240 fails on photos
# without a thumbnail to replace, which is jhead's way, not a fault.
awk '$7 != 0 && $2 != "jhead_rgt" { bad[$2 " " $3] = $7 }
     END { for (k in bad) printf "warning: %s failed (status %s)\n", k, bad[k] > "/dev/stderr" }' "$data"

awk -v rounds="$rounds" -v lb="$load_before" -v la="$load_after" -v nproc="$(nproc)" '
  function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function ratio(a, b) { return b > 0 ? sprintf("%5.2f", a / b) : "    -" }
  # One line of ratios: wall, CPU (when given) and the goal.
  function R(what, wa, wb, ca, cb, goal) {
    printf "  %-44s %s %s%s\n", what ":", ratio(wa, wb), (ca + cb > 0 ? ratio(ca, cb) : "     "),
      (goal == "" ? "" : "   (goal " goal ")")
  }
  FNR == NR { px[$1] = $2; bytes[$1] = $3; name[$1] = $4; n++; next }
  { key = $2 SUBSEP $3; wall[key] = wall[key] " " $4; cpu[key] = cpu[key] " " $5
    if ($6 > rss[key]) rss[key] = $6; if ($7 != 0) failed[key] = 1 }
  END {
    # Sets of photos: the large ones (7 MP and more), the small ones (under 1 MP), all.
    jobs = split("thumb thumb_pictures djpeg jhead_rgt strip jhead_pure durable strip_all no_location upright upright_thumb jpegtran durable_turned", perfile, " ")
    for (i = 0; i < n; i++) {
      set[i] = px[i] >= 7000000 ? "large" : px[i] < 1000000 ? "small" : "middle"
      for (k = 1; k <= jobs; k++) {
        j = perfile[k]; key = j SUBSEP i
        w = median(wall[key]) / 1000; c = median(cpu[key]) / 1000
        W[j, "all"] += w; C[j, "all"] += c; W[j, set[i]] += w; C[j, set[i]] += c
      }
      N[set[i]]++; N["all"]++
    }
    largest = 0; for (i = 1; i < n; i++) if (px[i] > px[largest]) largest = i

    printf "%d photos, %d rounds, medians; load average before %s, after %s (%d cores)\n", n, rounds, lb, la, nproc
    printf "\nOne process per photo, seconds summed over the photos (wall / CPU):\n"
    printf "  %-34s %15s %15s %15s\n", "", "large (" N["large"] + 0 ")", "small (" N["small"] + 0 ")", "all (" N["all"] ")"
    nrows = split("thumb:minipic -s 240 FILE|thumb_pictures:minipic -s 240 FILE + Photoshop, MPF|djpeg:djpeg -scale 1/8 FILE|jhead_rgt:jhead -rgt240 FILE|strip:minipic --strip FILE|jhead_pure:jhead -purejpg FILE|durable:durable copy of FILE|strip_all:minipic --strip-all FILE|no_location:minipic --no-location --strip FILE|upright:minipic --upright=trim --strip FILE|upright_thumb:minipic --upright=trim -s 240 FILE|jpegtran:jpegtran -rotate 90 -copy all FILE|durable_turned:durable copy of the turned FILE", rows, "|")
    for (r = 1; r <= nrows; r++) {
      split(rows[r], kv, ":")
      printf "  %-34s", kv[2]
      split("large small all", sets, " ")
      for (s = 1; s <= 3; s++)
        if (N[sets[s]] > 0) printf " %7.3f/%7.3f", W[kv[1], sets[s]], C[kv[1], sets[s]]
        else printf " %15s", "-"
      printf "\n"
    }

    printf "\nOne process for all %d photos, seconds (wall / CPU), photos per second by wall time:\n", n
    split("thumb_j1:minipic -j 1 -s 240 FILES|thumb_j2:minipic -j 2 -s 240 FILES|strip_j1:minipic -j 1 --strip FILES|strip_j2:minipic -j 2 --strip FILES|exiftool:exiftool -all= -o DIR FILES", rows, "|")
    for (r = 1; r <= 5; r++) {
      split(rows[r], kv, ":"); key = kv[1] SUBSEP "all"
      B[kv[1]] = median(wall[key]) / 1000; BC[kv[1]] = median(cpu[key]) / 1000
      printf "  %-34s %7.3f/%7.3f %8.1f/s%s\n", kv[2], B[kv[1]], BC[kv[1]], n / B[kv[1]], failed[key] ? "  (FAILED)" : ""
    }

    printf "\nRatios (wall, CPU) and goals:\n"
    R("thumbnail per file / djpeg -scale 1/8, large", W["thumb", "large"], W["djpeg", "large"], C["thumb", "large"], C["djpeg", "large"], "<= 1.15")
    R("thumbnail per file / djpeg -scale 1/8, small", W["thumb", "small"], W["djpeg", "small"], C["thumb", "small"], C["djpeg", "small"], "<= 1.5")
    R("thumbnail per file / djpeg -scale 1/8, all", W["thumb", "all"], W["djpeg", "all"], C["thumb", "all"], C["djpeg", "all"], "")
    R("+ honest Photoshop, MPF / djpeg, large", W["thumb_pictures", "large"], W["djpeg", "large"], C["thumb_pictures", "large"], C["djpeg", "large"], "<= 1.15")
    R("+ honest Photoshop, MPF / djpeg, all", W["thumb_pictures", "all"], W["djpeg", "all"], C["thumb_pictures", "all"], C["djpeg", "all"], "")
    R("+ honest Photoshop, MPF / thumbnail, all", W["thumb_pictures", "all"], W["thumb", "all"], C["thumb_pictures", "all"], C["thumb", "all"], "")
    R("jhead -rgt240 / thumbnail per file, all", W["jhead_rgt", "all"], W["thumb", "all"], C["jhead_rgt", "all"], C["thumb", "all"], "")
    R("thumbnail batch -j 1 / per file, all", B["thumb_j1"], W["thumb", "all"], BC["thumb_j1"], C["thumb", "all"], "")
    R("thumbnail photos/s -j 2 / -j 1", B["thumb_j1"], B["thumb_j2"], 0, 0, ">= 1.8")
    R("strip photos/s -j 2 / -j 1", B["strip_j1"], B["strip_j2"], 0, 0, ">= 1.8")
    R("strip per file / jhead -purejpg, all", W["strip", "all"], W["jhead_pure", "all"], C["strip", "all"], C["jhead_pure", "all"], "<= 2")
    R("strip per file / exiftool -all= batch", W["strip", "all"], B["exiftool"], C["strip", "all"], BC["exiftool"], "< 1")
    R("strip batch -j 1 / exiftool -all= batch", B["strip_j1"], B["exiftool"], BC["strip_j1"], BC["exiftool"], "< 1")
    R("strip per file / durable copy, all", W["strip", "all"], W["durable", "all"], C["strip", "all"], C["durable", "all"], "")
    R("strip-all per file / durable copy, all", W["strip_all", "all"], W["durable", "all"], C["strip_all", "all"], C["durable", "all"], "<= 1.0")
    R("no-location --strip per file / durable copy", W["no_location", "all"], W["durable", "all"], C["no_location", "all"], C["durable", "all"], "<= 1.0")
    R("upright --strip / jpegtran + durable copy", W["upright", "all"], W["jpegtran", "all"] + W["durable_turned", "all"],
      C["upright", "all"], C["jpegtran", "all"] + C["durable_turned", "all"], "<= 1.2")
    R("upright -s 240 / jpegtran + durable copy", W["upright_thumb", "all"], W["jpegtran", "all"] + W["durable_turned", "all"],
      C["upright_thumb", "all"], C["jpegtran", "all"] + C["durable_turned", "all"], "")
    printf "  peak memory, thumbnail of %s (%.1f MP, %.1f MiB): %.1f MiB\n", name[largest], px[largest] / 1e6,
      bytes[largest] / 1048576, rss["thumb" SUBSEP largest] / 1024
  }' "$work/files" "$data"

# The tools' own benchmarks, after the figures above: the batch beside
# jhead on copies (bench/bench-cli.sh), the audit (bench/bench-audit.sh) and
# the folder window's check beside minipic --audit (bench/bench-folder.sh).
# BENCH_EXTRAS=0 leaves them out.
[[ ${BENCH_EXTRAS:-1} == 0 ]] && exit 0
for extra in bench/bench-cli.sh bench/bench-audit.sh bench/bench-folder.sh; do
  if [[ -x $extra ]]; then
    echo
    echo "== $extra"
    "$extra"
  fi
done
