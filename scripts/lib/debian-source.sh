# Fetches and unpacks a Debian source package through apt, with a private
# configuration made from the machine's own sources (their "deb" entries turned
# into "deb-src"), so the system's apt configuration and package lists stay
# untouched. apt checks the downloaded files against the signed Release of the
# archive as it does for every package.
#
#   source scripts/lib/debian-source.sh
#   fetch_debian_source PACKAGE VERSION WORKDIR   # prints the unpacked folder
#
# WORKDIR is a fresh folder of the caller's; it holds the apt state and the
# unpacked source and is the caller's to remove.

# One-line sources: "deb [options] URI suite components" -> "deb-src ...".
_debsrc_from_list() {
  sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$1"
}
# deb822 sources: a stanza whose Types name "deb" gets "deb-src" instead.
_debsrc_from_sources() {
  awk '/^Types:/ { if ($0 ~ /(^|[[:space:]])deb([[:space:]]|$)/) print "Types: deb-src"; else print "Types: none"; next }
       { print }' "$1" |
    awk 'BEGIN { RS = ""; ORS = "\n\n" } !/\nTypes: none/ && !/^Types: none/'
}

fetch_debian_source() {
  local package=$1 version=$2 work=$3
  # apt's download helper runs as the unprivileged _apt user when started by root.
  chmod 755 "$work"
  mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  touch "$work/sources.list"
  if id _apt >/dev/null 2>&1 && [[ $(id -u) -eq 0 ]]; then
    chown -R _apt "$work/lists" "$work/src"
  fi

  local n=0 f
  shopt -s nullglob
  if [[ -f /etc/apt/sources.list ]]; then
    _debsrc_from_list /etc/apt/sources.list >"$work/sources.list.d/$n.list"
    n=$((n + 1))
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    _debsrc_from_list "$f" >"$work/sources.list.d/$n.list"
    n=$((n + 1))
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    _debsrc_from_sources "$f" >"$work/sources.list.d/$n.sources"
    n=$((n + 1))
  done
  shopt -u nullglob

  local apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/sources.list.d"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
  )
  echo "-- fetching $package $version source through apt" >&2
  # A third-party archive without source indexes must not stop the run: apt-get
  # source below fails clearly when Debian's index is missing too.
  apt-get "${apt_opts[@]}" -q update >"$work/update.log" 2>&1 || {
    echo "$package: apt-get update reported problems:" >&2
    grep -E '^(E|W):' "$work/update.log" >&2 || true
  }
  (cd "$work/src" && apt-get "${apt_opts[@]}" -q source "$package=$version" >"$work/source.log" 2>&1) || {
    cat "$work/source.log" >&2
    echo "$package: apt-get source $package=$version failed" >&2
    return 1
  }
  local dir
  dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  if [[ -z $dir ]]; then
    cat "$work/source.log" >&2
    echo "$package: apt-get source unpacked nothing" >&2
    return 1
  fi
  printf '%s\n' "$dir"
}
