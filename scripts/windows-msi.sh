#!/usr/bin/env bash
# scripts/windows-msi.sh FOLDER VERSION OUTPUT.msi [perMachine|perUser]
# Packs update-minipic.exe, minipic.exe and README.txt of FOLDER into a
# Windows installer for 64-bit Windows (packaging/windows/update-minipic.wxs)
# with wixl from msitools. VERSION is the product version (major.minor.build),
# which decides what an installation replaces. perMachine (the default)
# installs for every user of the machine, perUser for the user who runs it,
# without administrator rights.
#
# wixl builds what the WiX source says except three things, added to the
# package afterwards with msibuild:
#  - minipic.exe's folder on the system PATH (wixl has no <Environment>): an
#    Environment table row and the two actions that write and remove it;
#  - a new build of the installed version replaces it (wixl ignores
#    MajorUpgrade's AllowSameVersionUpgrades): the upgrade row also takes the
#    version itself, else a rebuilt package, whose product code is new,
#    would install beside the old one and leave two entries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if (($# != 3 && $# != 4)) || [[ ${4:-perMachine} != perMachine && ${4:-} != perUser ]]; then
  echo "usage: scripts/windows-msi.sh FOLDER VERSION OUTPUT.msi [perMachine|perUser]" >&2
  exit 2
fi
stage=$(cd "$1" && pwd)
version=$2
out=$3
scope=${4:-perMachine}

# Windows Installer compares versions as major.minor.build, each a number
# with its own limit.
if ! [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] ||
   ((BASH_REMATCH[1] > 255 || BASH_REMATCH[2] > 255 || BASH_REMATCH[3] > 65535)); then
  echo "windows-msi: \"$version\" is not a Windows Installer version (major.minor.build, at most 255.255.65535)" >&2
  exit 2
fi
for name in update-minipic.exe minipic.exe README.txt; do
  if [[ ! -f $stage/$name ]]; then
    echo "windows-msi: $stage/$name is missing" >&2
    exit 1
  fi
done
for tool in wixl msibuild msiinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows-msi: $tool is missing (Debian packages wixl and msitools)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/minipic-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT

# wixl takes source files by names relative to where it runs.
ln -s "$stage" "$work/stage"
cp "$root/resources/MainIcon.ico" "$root/packaging/windows/update-minipic.wxs" "$work/"
(
  cd "$work"
  # An attribute or element wixl does not know is only a warning to it, and
  # would leave the package without it: any message is an error here.
  wixl -a x64 -D Version="$version" -D SourceDir=stage -D Icon=MainIcon.ico -D Scope="$scope" \
    -o package.msi update-minipic.wxs 2>wixl.log || { cat wixl.log >&2; exit 1; }
  if [[ -s wixl.log ]]; then
    echo "windows-msi: wixl did not take all of update-minipic.wxs:" >&2
    cat wixl.log >&2
    exit 1
  fi

  # Tables go in and out in msitools' text form: column names, column types,
  # table name and primary key, then one row a line, tab-separated, CRLF.
  crlf() { sed 's/$/\r/'; }
  path='=-*PATH'
  [[ $scope == perMachine ]] || path='=-PATH'
  {
    printf '%s\t%s\t%s\t%s\n' Environment Name Value Component_ s72 l255 L255 s72
    printf '%s\t%s\n' Environment Environment
    printf '%s\t%s\t%s\t%s\n' MinipicPath "$path" '[INSTALLDIR];[~]' MinipicExe
  } | crlf >Environment.idt
  # The prefixes of the name: = set on install, - remove on uninstall,
  # * the system's variable, not the user's (without it, the user's one);
  # [~] stands for what PATH holds.
  # The folder goes in front: appended, Wine's uninstall takes it off but
  # leaves its ';', and its command prompt searches no further than an empty
  # entry, so that after an upgrade minipic.exe was not found.

  msiinfo export package.msi InstallExecuteSequence >InstallExecuteSequence.idt
  printf '%s\t\t%s\n' RemoveEnvironmentStrings 3300 WriteEnvironmentStrings 5200 | crlf \
    >>InstallExecuteSequence.idt

  # Attribute 512: the maximum version is included.
  msiinfo export package.msi Upgrade |
    awk -F'\t' 'BEGIN { OFS = "\t" }
      NR > 3 && $7 ~ /^WIX_UPGRADE_DETECTED\r?$/ && $5 % 1024 < 512 { $5 += 512; n++ }
      { print }
      END { if (n != 1) exit 1 }' >Upgrade.idt ||
    { echo "windows-msi: the package has no upgrade row for older versions" >&2; exit 1; }

  for table in Environment InstallExecuteSequence Upgrade; do
    msibuild package.msi -i "$table.idt"
  done
)
mkdir -p "$(dirname "$out")"
mv "$work/package.msi" "$out"
