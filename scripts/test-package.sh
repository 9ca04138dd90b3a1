#!/usr/bin/env bash
# Checks what a build installs and packs, as a desktop and Debian expect it.
#   test-package.sh install BUILD_DIR VERSION   cmake --install into a DESTDIR
#   test-package.sh deb BUILD_DIR VERSION       the .deb that CPack makes there
# Both are registered with CTest (tests/packaging).
set -euo pipefail
mode=$1 build=$2 version=$3
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

fail() { echo "FAIL: $*" >&2; exit 1; }

# What the package puts where, relative to the prefix.
sizes=(16 22 24 32 48 64 128 256)
files=(bin/update-minipic bin/minipic
       share/applications/update-minipic.desktop
       share/metainfo/update-minipic.metainfo.xml
       share/icons/hicolor/scalable/apps/update-minipic.svg
       share/man/man1/minipic.1.gz share/man/man1/update-minipic.1.gz
       share/doc/update-minipic/copyright share/doc/update-minipic/changelog.gz)
for s in "${sizes[@]}"; do files+=("share/icons/hicolor/${s}x${s}/apps/update-minipic.png"); done

# A manual page renders, through man and through groff, without a warning.
check_man() {
  local page=$1 err=$work/man.err
  MANWIDTH=80 man --warnings=all -l "$page" >"$work/man.txt" 2>"$err" || fail "man -l $page"
  [[ ! -s $err ]] || fail "man -l $page warns: $(cat "$err")"
  zcat -f "$page" | groff -k -ww -z -man -Tutf8 2>"$err" || fail "groff $page"
  [[ ! -s $err ]] || fail "groff -ww $page warns: $(cat "$err")"
  grep -q "$version" "$work/man.txt" || fail "$page does not name version $version"
}

# AppStream validation; the one tag let through: the id is the program's
# name, as Debian names its desktop file, not a reverse domain name, since
# the project has no domain to name itself under.
validate_metainfo() {
  appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$1" >"$work/as.txt" 2>&1 \
    || fail "appstreamcli validate $1: $(cat "$work/as.txt")"
}

check_install() {
  local dest=$work/dest prefix=/usr
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
  local p=$dest$prefix
  for f in "${files[@]}"; do [[ -f $p/$f ]] || fail "not installed: $prefix/$f"; done
  for b in minipic update-minipic; do
    [[ -x $p/bin/$b ]] || fail "$b is not executable"
    [[ $("$p/bin/$b" --version) == "$b $version" ]] || fail "$b --version: $("$p/bin/$b" --version)"
  done

  local desktop=$p/share/applications/update-minipic.desktop
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  for line in "Name=Update Minipic" "Exec=update-minipic %f" "MimeType=image/jpeg;inode/directory;" \
              "Categories=Graphics;Photography;" "Icon=update-minipic" "Name[ja]=Update Minipic"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks: $line"
  done
  # The Japanese comment is made of the window's own words.
  grep -qxF "Comment[ja]=JPEGファイルのサムネイルの更新、または Exif の情報を全て削除する" "$desktop" \
    || fail "desktop entry lacks the Japanese comment"
  grep -qF "Exif の情報を全て削除する" "$root/resources/Unit1.ui" || fail "the check box caption changed"

  for s in "${sizes[@]}"; do
    local got
    got=$(identify -format '%wx%h' "$p/share/icons/hicolor/${s}x${s}/apps/update-minipic.png")
    [[ $got == "${s}x${s}" ]] || fail "icon ${s}x${s} is $got"
  done
  # The same drawing as the window icon: the largest one on white, brought to
  # the window icon's 100 pixels, and the SVG rendered at 256, differ from
  # their counterparts by a few per cent (another picture: some 40 %).
  local icons=$p/share/icons/hicolor
  xmllint --noout "$icons/scalable/apps/update-minipic.svg" || fail "SVG icon"
  convert "$icons/256x256/apps/update-minipic.png" -background white -flatten -resize 100x100 "$work/icon100.png"
  rsvg-convert -w 256 -h 256 "$icons/scalable/apps/update-minipic.svg" -o "$work/svg256.png"
  local pair a b diff
  for pair in "$root/resources/MainIcon.png $work/icon100.png" "$icons/256x256/apps/update-minipic.png $work/svg256.png"; do
    read -r a b <<<"$pair"
    diff=$(compare -metric RMSE "$a" "$b" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/') || true
    awk -v d="$diff" 'BEGIN { exit !(d != "" && d < 0.06) }' || fail "$(basename "$b") is not the drawing of $(basename "$a"): RMSE $diff"
  done

  local meta=$p/share/metainfo/update-minipic.metainfo.xml
  validate_metainfo "$meta"
  grep -qF "<release version=\"$version\"" "$meta" || fail "metainfo release is not $version"
  # With a web address for the screenshots, the README's captions come along.
  cmake -DTEMPLATE="$root/packaging/update-minipic.metainfo.xml.in" -DOUTPUT="$work/shots.xml" \
    -DVERSION="$version" -DSCREENSHOTS_URL=https://screenshots.invalid/minipic \
    -P "$root/packaging/metainfo.cmake"
  validate_metainfo "$work/shots.xml"
  for caption in "The main window after a portrait photo was processed, with the new thumbnail
in the preview and its size below it" "The About window"; do
    caption=${caption//$'\n'/ }
    grep -qF "<caption>$caption</caption>" "$work/shots.xml" || fail "metainfo lacks caption: $caption"
    grep -qF "$(printf '%s' "$caption" | cut -c1-40)" <(tr '\n' ' ' <"$root/README.md") \
      || fail "caption is not the README's: $caption"
  done
  grep -qF "<image>https://screenshots.invalid/minipic/screenshot-main-en.png</image>" "$work/shots.xml" \
    || fail "screenshot address"
  grep -qF "<image xml:lang=\"ja\">https://screenshots.invalid/minipic/screenshot-main.png</image>" "$work/shots.xml" \
    || fail "screenshot address"

  check_man "$p/share/man/man1/minipic.1.gz"
  check_man "$p/share/man/man1/update-minipic.1.gz"
  # Every option of minipic --help is in its manual page.
  local opt
  for opt in $("$p/bin/minipic" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
    grep -qF -- "${opt//-/\\-}" <(zcat "$p/share/man/man1/minipic.1.gz") || fail "minipic.1 lacks $opt"
  done
  echo "install: ${#files[@]} files in place and valid"
}

check_deb() {
  (cd "$build" && cpack -G DEB -B "$work/pack" >/dev/null)
  local deb=$work/pack/update-minipic_${version}_$(dpkg --print-architecture).deb
  [[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$work/pack")"
  dpkg-deb --contents "$deb" >"$work/contents.txt"
  for f in "${files[@]}"; do
    grep -qE " \./usr/$f\$" "$work/contents.txt" || fail "the package lacks /usr/$f"
  done
  local depends
  depends=$(dpkg-deb --field "$deb" Depends)
  for lib in libjpeg62-turbo libqt6widgets6 libc6; do
    [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
  done
  [[ $depends == *qt6-translations-l10n* ]] || fail "Depends lacks qt6-translations-l10n: $depends"
  lintian --no-cfg --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>/dev/null \
    || fail "lintian: $(cat "$work/lintian.txt")"
  echo "lintian says:"; sed 's/^/  /' "$work/lintian.txt"
  # apt resolves the Depends (from what is installed or from the archive).
  apt-get install --simulate -q "$deb" >"$work/apt.txt" 2>&1 || fail "apt-get: $(cat "$work/apt.txt")"
  grep -q "^Inst update-minipic " "$work/apt.txt" || fail "apt-get would not install it: $(cat "$work/apt.txt")"
  echo "deb: $(basename "$deb"), Depends: $depends"
}

case $mode in
  install) check_install ;;
  deb) check_deb ;;
  *) fail "unknown mode $mode" ;;
esac
