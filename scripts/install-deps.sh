#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need,
# asking dpkg first so that a machine that has them all is left alone.
# Extra package names given as arguments are installed as well.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  libjpeg62-turbo-dev libturbojpeg0-dev libjpeg-turbo-progs libpugixml-dev
  qt6-base-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libgtest-dev
  nlohmann-json3-dev libcli11-dev
  libimage-exiftool-perl exiv2 jhead
  imagemagick time
  fonts-noto-cjk fonts-dejavu-core locales
  clang libclang-rt-14-dev
  desktop-file-utils appstream lintian man-db groff-base dpkg-dev file libxml2-utils librsvg2-bin
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q >/dev/null || true
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
