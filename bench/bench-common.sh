# Shared by the batch benchmarks (sourced, not run): the minipic to time, a
# work folder with the set of copies, and the best round of each measure.
# The caller sets root, photos and copies before calling these.

# The minipic given as $1 or $MINIPIC, else a Release build in build/bench-cli.
bench_minipic() {
  local given=${1:-${MINIPIC:-}}
  if [[ -n $given ]]; then
    echo "$given"
    return
  fi
  local build=$root/build/bench-cli
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMINIPIC_BUILD_APP=OFF -DMINIPIC_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target minipic -j 2 >/dev/null
  echo "$build/cli/minipic"
}

# $work/set holds `copies` copies of every photo, named c<n>_<folder>_<name>
# so that photos of the same name in two folders stay apart. Not timed.
prepare() {
  rm -rf "$work/set"
  mkdir "$work/set"
  local c p
  for ((c = 1; c <= copies; c++)); do
    for p in "${photos[@]}"; do
      cp "$p" "$work/set/c${c}_$(basename "$(dirname "$p")")_$(basename "$p")"
    done
  done
  sync
}

# keep KEY "WALL CPU": remembers the round with the least wall time per key.
declare -A best
keep() {
  local key=$1 wall cpu
  read -r wall cpu <<<"$2"
  if [[ -z ${best[$key]:-} ]] || awk -v a="$wall" -v b="${best[$key]%% *}" 'BEGIN { exit !(a < b) }'; then
    best[$key]="$wall $cpu"
  fi
}
