#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the libFuzzer targets of fuzz/ with clang in build/fuzz and runs each
# (segments, exif_block, update, xmp, pictures, removal; all of them unless named) in turn.
#   SECONDS > 0  fuzzes each target for that long (default 60), one process on
#                one core, growing its corpus in fuzz/work/<target>/corpus; an
#                input that fails lands in fuzz/work/<target>/ as crash-*,
#                timeout-*, oom-* or leak-*.
#   SECONDS = 0  no fuzzing: runs each target once over its seeds and its kept
#                regression inputs (fuzz/regressions/<target>/); this is the
#                pass that scripts/test.sh runs.
# Exits non-zero when any input fails.
#
# Seeds: the sample photos (whole files, and their APP1 payloads for the Exif
# target, extracted here into fuzz/work/seeds/) and the small files in
# fuzz/seeds/<target>/. The photos are looked for in $MINIPIC_CORPUS_DIR or
# ../shared/corpus beside the checkout; without them (and without CI set) the
# committed seeds alone are used.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(segments exif_block update xmp pictures removal)
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi

scripts/install-deps.sh

build="$root/build/fuzz"
work="$root/fuzz/work"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

corpus=${MINIPIC_CORPUS_DIR:-$root/../shared/corpus}
photos=()
if [[ -d "$corpus" ]]; then
  mapfile -t photos < <(find "$corpus" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort)
fi
if ((${#photos[@]} == 0)); then
  if [[ -n "${CI:-}" ]]; then
    echo "fuzz: no sample photos found in $corpus" >&2
    exit 1
  fi
  echo "fuzz: no sample photos in $corpus; using the committed seeds only" >&2
fi

# The Exif target reads APP1 payloads, not whole files.
rm -rf "$work/seeds/exif_block"
mkdir -p "$work/seeds/exif_block"
if ((${#photos[@]} > 0)); then
  "$build/fuzz_make_seeds" "$work/seeds/exif_block" "${photos[@]}" >/dev/null
fi

# Per target: the seed folders, the longest input while fuzzing, the time one
# input may take while fuzzing.
seed_dirs() {
  case $1 in
    exif_block) echo "$work/seeds/exif_block" "$root/fuzz/seeds/exif_block" ;;
    # XML packets, not whole files.
    xmp) echo "$root/fuzz/seeds/xmp" ;;
    *) echo "$root/fuzz/seeds/$1" ${photos:+"$corpus"} ;;
  esac
}
max_len() {
  case $1 in
    update | removal) echo 65536 ;;
    *) echo 131072 ;;
  esac
}

# Leaks fail a run like crashes; undefined behaviour stops it at once.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A decode of the largest picture we accept may hold about 1.5 GiB.
common=(-rss_limit_mb=4096)

failed=()
for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
  if [[ ! -x "$bin" ]]; then
    echo "fuzz: no target $t" >&2
    exit 2
  fi
  mkdir -p "$root/fuzz/regressions/$t" "$work/$t/corpus"
  dict=()
  [[ -f "$root/fuzz/$t.dict" ]] && dict=(-dict="$root/fuzz/$t.dict")
  read -r -a dirs <<<"$(seed_dirs "$t")"

  if ((seconds == 0)); then
    # Every file of the seed folders and the kept regression inputs, run once.
    inputs=()
    for d in "${dirs[@]}" "$root/fuzz/regressions/$t"; do
      [[ "$d" == "$corpus" || ! -d "$d" ]] && continue
      mapfile -t -O "${#inputs[@]}" inputs < <(find "$d" -type f ! -name '.*' | sort)
    done
    if [[ "$t" != exif_block && "$t" != xmp ]]; then
      inputs+=(${photos[@]+"${photos[@]}"})
    fi
    echo "== fuzz_$t: ${#inputs[@]} inputs" >&2
    log="$work/$t/seed-pass.log"
    # No seed takes a second or one block of 256 MB; the kept inputs that
    # once cost half a minute and a 512 MB block must fail here if they do
    # again.
    if "$bin" -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=25 "${inputs[@]}" >"$log" 2>&1; then
      echo "   all passed" >&2
    else
      echo "   FAILED; the end of $log:" >&2
      tail -n 40 "$log" >&2
      failed+=("$t")
    fi
  else
    echo "== fuzz_$t for $seconds s" >&2
    log="$work/$t/fuzz.log"
    before=$(find "$work/$t" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
    (cd "$work/$t" && "$bin" "${common[@]}" -timeout=60 -max_len="$(max_len "$t")" "${dict[@]}" \
      -max_total_time="$seconds" -jobs=1 -workers=1 -print_final_stats=1 \
      -artifact_prefix="$work/$t/" "$work/$t/corpus" "${dirs[@]}" >"$log" 2>&1) || true
    # With -jobs the run's own output goes to fuzz-0.log.
    [[ -f "$work/$t/fuzz-0.log" ]] && mv "$work/$t/fuzz-0.log" "$log"
    after=$(find "$work/$t" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" >&2 || true
    if ((after > before)); then
      echo "   FAILED: new failing inputs in $work/$t/; the end of $log:" >&2
      tail -n 40 "$log" >&2
      failed+=("$t")
    fi
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz: failing targets: ${failed[*]}" >&2
  exit 1
fi
