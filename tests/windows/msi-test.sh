#!/usr/bin/env bash
# tests/windows/msi-test.sh WINE UPDATE_MINIPIC_EXE MINIPIC_EXE VERSION PHOTO
# The Windows installer from the outside: packs the two programs of the
# Windows build as scripts/build-windows.sh does, checks the package's tables
# with msiinfo, and installs, upgrades and removes it with Wine's msiexec in a
# Wine prefix of its own, as a user or an administrator would, looking at the
# files, the Start menu, the registry and PATH after each step; then the
# package for one user alone the same way.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if (($# != 5)); then
  echo "usage: tests/windows/msi-test.sh WINE UPDATE_MINIPIC_EXE MINIPIC_EXE VERSION PHOTO" >&2
  exit 2
fi
wine=$1
build_app=$2
build_cli=$3
version=$4
photo=$5
# Older than any real version, so that the real one upgrades it.
old_version=0.0.1
# Changing it would make the next version install beside the ones out there.
upgrade_code='{F0C7B014-EB21-4A8F-AB67-0ADCBD775122}'
user_upgrade_code='{BE886F6C-01BE-421B-8369-FB42E45E70F5}'

fail() {
  echo "msi-test: $*" >&2
  exit 1
}

# The folder's name must not contain the program's, which the checks for
# leftovers look for.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/msi-test.XXXXXX")
export WINEPREFIX=$tmp/prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko to download; and no menu entries or file types for the
# Linux desktop of whoever runs the tests, which Wine's menu builder would
# make from the shortcut and the "Open with" keys.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wineserver=$(dirname "$(command -v "$wine")")/wineserver
[[ -x $wineserver ]] || wineserver=wineserver
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
# A test stopped for taking too long still ends its Wine server.
trap 'exit 1' INT TERM

# --- the packages -----------------------------------------------------------

# The build's programs where scripts/windows-stage.sh looks for them.
mkdir -p "$tmp/build/app" "$tmp/build/cli"
cp "$build_app" "$tmp/build/app/update-minipic.exe"
cp "$build_cli" "$tmp/build/cli/minipic.exe"
stage=$tmp/stage
"$root/scripts/windows-stage.sh" "$tmp/build" "$stage" "$version"
"$root/scripts/windows-msi.sh" "$stage" "$version" "$tmp/new.msi"
"$root/scripts/windows-stage.sh" "$tmp/build" "$tmp/stage-old" "$old_version"
"$root/scripts/windows-msi.sh" "$tmp/stage-old" "$old_version" "$tmp/old.msi"
# A second build of the same version, as a rebuilt release would be.
"$root/scripts/windows-msi.sh" "$stage" "$version" "$tmp/rebuilt.msi"
"$root/scripts/windows-msi.sh" "$stage" "$version" "$tmp/user.msi" perUser

for bad in 1.2 1.0.0.1 256.0.0 1.0.65536 1.0.x; do
  status=0
  "$root/scripts/windows-msi.sh" "$stage" "$bad" "$tmp/bad.msi" 2>/dev/null || status=$?
  ((status == 2)) || fail "windows-msi.sh took the version \"$bad\" (exit status $status)"
done

property() { # property MSI NAME
  msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v n="$2" '$1 == n { print $2 }'
}
rows() { # rows MSI TABLE: the rows without the three header lines
  msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4
}

tables=$(msiinfo tables "$tmp/new.msi")
for table in File Component Directory Feature Shortcut Registry Environment Upgrade Icon Property \
  InstallExecuteSequence LaunchCondition; do
  grep -qx "$table" <<<"$tables" || fail "the package has no $table table"
done
[[ $(property "$tmp/new.msi" ProductVersion) == "$version" ]] || fail "product version is not $version"
[[ $(property "$tmp/old.msi" ProductVersion) == "$old_version" ]] || fail "product version is not $old_version"
[[ $(property "$tmp/new.msi" ProductName) == "Update Minipic" ]] || fail "product name"
[[ $(property "$tmp/new.msi" Manufacturer) == Homeport ]] || fail "manufacturer"
[[ $(property "$tmp/new.msi" ARPPRODUCTICON) == MainIcon.ico ]] || fail "no icon for Installed apps"
for msi in new old rebuilt; do
  [[ $(property "$tmp/$msi.msi" UpgradeCode) == "$upgrade_code" ]] ||
    fail "$msi.msi has the upgrade code $(property "$tmp/$msi.msi" UpgradeCode)"
done
new_code=$(property "$tmp/new.msi" ProductCode)
rebuilt_code=$(property "$tmp/rebuilt.msi" ProductCode)
old_code=$(property "$tmp/old.msi" ProductCode)
[[ $new_code != "$rebuilt_code" && $new_code != "$old_code" ]] || fail "two builds share a product code"
[[ $(rows "$tmp/new.msi" File | cut -f 3 | LC_ALL=C sort | tr '\n' ' ') == "README.txt minipic.exe update-minipic.exe " ]] ||
  fail "files in the package: $(rows "$tmp/new.msi" File | cut -f 3 | tr '\n' ' ')"
[[ $(rows "$tmp/new.msi" Environment) == $'MinipicPath\t=-*PATH\t[INSTALLDIR];[~]\tMinipicExe' ]] ||
  fail "Environment table: $(rows "$tmp/new.msi" Environment)"
sequence=$(rows "$tmp/new.msi" InstallExecuteSequence)
grep -qx $'RemoveEnvironmentStrings\t\t3300' <<<"$sequence" || fail "no RemoveEnvironmentStrings"
grep -qx $'WriteEnvironmentStrings\t\t5200' <<<"$sequence" || fail "no WriteEnvironmentStrings"
# Older versions and this one itself are upgraded (513: the maximum included,
# features migrated); newer ones are only detected, which stops the install.
upgrade=$(rows "$tmp/new.msi" Upgrade)
grep -qx "$upgrade_code		$version		513		WIX_UPGRADE_DETECTED" <<<"$upgrade" || fail "Upgrade table: $upgrade"
grep -qx "$upgrade_code	$version			2		WIX_DOWNGRADE_DETECTED" <<<"$upgrade" || fail "Upgrade table: $upgrade"
grep -q $'^NOT WIX_DOWNGRADE_DETECTED\t' <<<"$(rows "$tmp/new.msi" LaunchCondition)" || fail "no downgrade condition"
[[ $(msiinfo suminfo "$tmp/new.msi" | sed -n 's/^Template: //p') == 'x64;1033' ]] || fail "not a package for x64"
# The package for one user: a product of its own, which asks for no
# administrator rights, and puts its folder on the user's PATH.
[[ $(property "$tmp/new.msi" ALLUSERS) == 1 && -z $(property "$tmp/user.msi" ALLUSERS) ]] || fail "ALLUSERS"
[[ $(property "$tmp/user.msi" UpgradeCode) == "$user_upgrade_code" ]] || fail "the per-user package's upgrade code"
[[ $(rows "$tmp/user.msi" Environment) == $'MinipicPath\t=-PATH\t[INSTALLDIR];[~]\tMinipicExe' ]] ||
  fail "per-user Environment table: $(rows "$tmp/user.msi" Environment)"

# --- under Wine -------------------------------------------------------------

mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1
c=$WINEPREFIX/drive_c
dir=$c/Program\ Files/Update\ Minipic
env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
apps_key='HKLM\Software\Classes\Applications\update-minipic.exe'

reg() { "$wine" reg "$@" 2>/dev/null | tr -d '\r'; }
value() { # value KEY NAME: the data of a value ("" for the default), or nothing
  local args=(/v "$2")
  [[ -n $2 ]] || args=(/ve)
  reg query "$1" "${args[@]}" | awk 'match($0, /    REG_[A-Z_]+    /) { print substr($0, RSTART + RLENGTH) }'
}
has_key() { "$wine" reg query "$1" >/dev/null 2>&1; }
# The uninstall entries of the program: one product code a line. (Wine keeps
# those of per-user products with the others; Windows in the user's key.)
entries() {
  { reg query "$uninstall_key" /s; reg query "${uninstall_key/HKLM/HKCU}" /s || true; } | awk '
    /^HKEY_/ { key = $0; sub(/.*\\/, "", key) }
    $1 == "DisplayName" && $0 ~ /REG_SZ    Update Minipic$/ { print key }'
}
path() { value "$env_key" PATH; }
# The user's own PATH, which need not exist.
user_path() { value 'HKCU\Environment' PATH || true; }
files() { (cd "$c" && find . | LC_ALL=C sort); }
msiexec() { "$wine" msiexec "$@" /qn; }

# Windows as the user had it: a default program for JPEG files and another
# program in their "Open with" list, which the package must leave alone.
"$wine" reg add 'HKLM\Software\Classes\.jpg' /ve /d jpegfile /f >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Classes\.jpg\OpenWithList\mspaint.exe' /f >/dev/null 2>&1
files_before=$(files)
path_before=$(path)

msiexec /i "$tmp/old.msi" || fail "installing $old_version failed"
[[ $(entries | wc -l) == 1 ]] || fail "after installing $old_version: $(entries | wc -l) uninstall entries"
[[ $(value "$uninstall_key\\$(entries)" DisplayVersion) == "$old_version" ]] || fail "$old_version: wrong DisplayVersion"

msiexec /i "$tmp/new.msi" || fail "the upgrade to $version failed"
[[ $(entries) == "$new_code" ]] ||
  fail "after the upgrade the uninstall entries are: $(entries | tr '\n' ' ')"
[[ $(value "$uninstall_key\\$(entries)" DisplayVersion) == "$version" ]] || fail "$version: wrong DisplayVersion"

msiexec /i "$tmp/rebuilt.msi" || fail "installing a rebuilt $version failed"
[[ $(entries) == "$rebuilt_code" ]] ||
  fail "after installing $version again the uninstall entries are: $(entries | tr '\n' ' ')"
# The very same package again: Windows Installer repairs, or does nothing.
msiexec /i "$tmp/rebuilt.msi" || fail "installing the installed package again failed"
[[ $(entries) == "$rebuilt_code" ]] || fail "the same package twice left: $(entries | tr '\n' ' ')"

status=0
msiexec /i "$tmp/old.msi" || status=$?
((status != 0)) || fail "$old_version installed over $version"
[[ $(entries) == "$rebuilt_code" ]] || fail "the refused downgrade left: $(entries | tr '\n' ' ')"

# What is installed: the newer files, exactly those of the zip.
[[ $(cd "$dir" && LC_ALL=C ls | tr '\n' ' ') == "README.txt minipic.exe update-minipic.exe " ]] ||
  fail "installed: $(ls "$dir" | tr '\n' ' ')"
for name in README.txt minipic.exe update-minipic.exe; do
  cmp -s "$stage/$name" "$dir/$name" || fail "the installed $name is not the one packed"
done
grep -q "^Update Minipic $version for Windows" "$dir/README.txt" || fail "the README is not that of $version"

entry=$uninstall_key\\$(entries)
[[ $(value "$entry" DisplayName) == "Update Minipic" ]] || fail "DisplayName"
[[ $(value "$entry" Publisher) == Homeport ]] || fail "Publisher: $(value "$entry" Publisher)"
[[ $(value "$entry" UninstallString) == "MsiExec.exe /X$rebuilt_code" ]] || fail "UninstallString"
# Installed apps takes the product's icon from the product's registration
# (Wine writes no DisplayIcon into the uninstall entry).
packed() { # the form of a GUID in the installer's own keys
  local g=${1//[\{\}-]/} out i
  out=$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")
  for ((i = 16; i < 32; i += 2)); do out+=${g:i+1:1}${g:i:1}; done
  echo "$out"
}
product_icon=$(value "HKLM\\Software\\Classes\\Installer\\Products\\$(packed "$rebuilt_code")" ProductIcon)
[[ -n $product_icon ]] || fail "no ProductIcon"
cmp -s "$root/resources/MainIcon.ico" "$("$wine" winepath -u "$product_icon" 2>/dev/null | tr -d '\r')" ||
  fail "the product icon $product_icon is not the program's"

# The Start menu: Wine puts the per-machine Programs folder in the user's
# profile, Windows in ProgramData; either way one shortcut to the window.
mapfile -t links < <(find "$c" -path '*/Start Menu/Programs/*' -iname '*.lnk')
[[ ${#links[@]} == 1 && ${links[0]} == */Start\ Menu/Programs/Update\ Minipic.lnk ]] ||
  fail "Start menu: ${links[*]:-no shortcut}"
strings "${links[0]}" | grep -qx 'C:\\Program Files\\Update Minipic\\update-minipic.exe' ||
  fail "the shortcut does not start C:\\Program Files\\Update Minipic\\update-minipic.exe"
strings -el "${links[0]}" | grep -qF "$product_icon" ||
  fail "the shortcut does not show the program's icon"

# "Open with" for JPEG files, the default program kept.
[[ $(value "$apps_key\\shell\\open\\command" "") == '"C:\Program Files\Update Minipic\update-minipic.exe" "%1"' ]] ||
  fail "open command: $(value "$apps_key\\shell\\open\\command" "")"
for ext in .jpg .jpeg; do
  [[ $(reg query "$apps_key\\SupportedTypes" /v "$ext" | grep -c "^    $ext    REG_SZ") == 1 ]] || fail "SupportedTypes lacks $ext"
  has_key "HKLM\\Software\\Classes\\$ext\\OpenWithList\\update-minipic.exe" || fail "$ext: not in OpenWithList"
done
[[ $(value 'HKLM\Software\Classes\.jpg' "") == jpegfile ]] || fail "the default program for .jpg changed"
# Explorer's menu of a folder.
folder_key='Software\Classes\Directory\shell\update-minipic'
[[ $(value "HKLM\\$folder_key" "") == "Check thumbnails with Update Minipic" ]] ||
  fail "folder command: \"$(value "HKLM\\$folder_key" "")\""
[[ $(value "HKLM\\$folder_key\\command" "") == '"C:\Program Files\Update Minipic\update-minipic.exe" "%1"' ]] ||
  fail "folder command: $(value "HKLM\\$folder_key\\command" "")"

# minipic.exe on PATH: a command prompt started afterwards finds it by name.
[[ $(path) == "C:\\Program Files\\Update Minipic\\;$path_before" ]] || fail "PATH: $(path)"
mkdir -p "$tmp/installed" "$tmp/zip"
cp "$photo" "$tmp/installed/photo.jpg"
cp "$photo" "$tmp/zip/photo.jpg"
(cd "$tmp/installed" && "$wine" cmd /c minipic.exe -s 120 -q 70 photo.jpg >/dev/null) ||
  fail "minipic.exe from PATH failed"
(cd "$tmp/zip" && "$wine" "$stage/minipic.exe" -s 120 -q 70 photo.jpg >/dev/null) ||
  fail "the zip's minipic.exe failed"
[[ -f $tmp/installed/photo\(1\).jpg ]] || fail "the installed minipic.exe wrote no photo(1).jpg"
cmp "$tmp/zip/photo(1).jpg" "$tmp/installed/photo(1).jpg" ||
  fail "the installed minipic.exe writes another file than the zip's"
exiftool -b -ThumbnailImage "$tmp/installed/photo(1).jpg" >"$tmp/new-thumb.jpg"
exiftool -b -ThumbnailImage "$photo" >"$tmp/old-thumb.jpg"
[[ -s $tmp/new-thumb.jpg ]] && ! cmp -s "$tmp/new-thumb.jpg" "$tmp/old-thumb.jpg" ||
  fail "the photo did not get a new thumbnail"
[[ $(exiftool -s3 -ImageWidth -ImageHeight "$tmp/new-thumb.jpg" | sort -n | tail -1) == 120 ]] ||
  fail "the new thumbnail's long side is not 120"
answer=$("$wine" "C:\\Program Files\\Update Minipic\\update-minipic.exe" --version 2>/dev/null | tr -d '\r')
[[ $answer == "update-minipic $version" ]] || fail "update-minipic.exe --version answered \"$answer\""

# --- the uninstall, as Installed apps starts it --------------------------------

msiexec /x "$rebuilt_code" || fail "the uninstall failed"
[[ -z $(entries) ]] || fail "uninstall entry left: $(entries)"
# Windows' own Installer folder may stay behind (empty): it is not the
# program's.
diff <(echo "$files_before") <(files | grep -vx './windows/Installer') >&2 ||
  fail "files changed by installing and removing (above: < gone, > left)"
[[ $(path) == "$path_before" ]] || fail "PATH after the uninstall: $(path)"
[[ $(value 'HKLM\Software\Classes\.jpg' "") == jpegfile ]] || fail "the default program for .jpg is gone"
has_key 'HKLM\Software\Classes\.jpg\OpenWithList\mspaint.exe' || fail "another program's \"Open with\" is gone"
"$wine" regedit /E "$tmp/registry.reg" >/dev/null 2>&1
left=$(iconv -f UTF-16 -t UTF-8 "$tmp/registry.reg" | tr -d '\r' |
  grep -i -F -e minipic -e Homeport -e "${upgrade_code:1:36}" -e "$(packed "$upgrade_code")" \
    -e "${old_code:1:36}" -e "${new_code:1:36}" -e "${rebuilt_code:1:36}" \
    -e "$(packed "$old_code")" -e "$(packed "$new_code")" -e "$(packed "$rebuilt_code")" || true)
[[ -z $left ]] || fail "left in the registry: $left"

# --- the package for one user ------------------------------------------------

# Wine gives every Windows process administrator rights: what is checked is
# that nothing of the package goes where only an administrator may write.
user_files_before=$(files)
user_path_before=$(user_path)
msiexec /i "$tmp/user.msi" || fail "installing the per-user package failed"
user_code=$(property "$tmp/user.msi" ProductCode)
[[ $(entries) == "$user_code" ]] || fail "per-user uninstall entries: $(entries | tr '\n' ' ')"
local_win=$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
user_win="$local_win\\Programs\\Update Minipic"
user_dir=$("$wine" winepath -u "$user_win" 2>/dev/null | tr -d '\r')
[[ $(cd "$user_dir" && LC_ALL=C ls | tr '\n' ' ') == "README.txt minipic.exe update-minipic.exe " ]] ||
  fail "installed for the user: $(ls "$user_dir" | tr '\n' ' ')"
[[ ! -e $dir ]] || fail "the per-user package wrote into Program Files"
mapfile -t links < <(find "$c/users" -path '*/Start Menu/Programs/*' -iname '*.lnk')
[[ ${#links[@]} == 1 ]] && strings "${links[0]}" | grep -qxF "$user_win\\update-minipic.exe" ||
  fail "per-user Start menu: ${links[*]:-no shortcut}"
[[ $(value "HKCU\\$folder_key\\command" "") == "\"$user_win\\update-minipic.exe\" \"%1\"" ]] ||
  fail "per-user folder command: $(value "HKCU\\$folder_key\\command" "")"
[[ $(value "HKCU\\Software\\Classes\\Applications\\update-minipic.exe\\shell\\open\\command" "") == "\"$user_win\\update-minipic.exe\" \"%1\"" ]] ||
  fail "per-user open command"
! has_key "HKLM\\$folder_key" && ! has_key "$apps_key" || fail "the per-user package wrote into HKLM\\Software\\Classes"
[[ $(user_path) == "$user_win\\;$user_path_before" ]] ||
  fail "the user's PATH: $(user_path)"
[[ $(path) == "$path_before" ]] || fail "the per-user package changed the system's PATH: $(path)"
answer=$(cd "$tmp" && "$wine" cmd /c minipic.exe --version 2>/dev/null | tr -d '\r')
[[ $answer == "minipic $version" ]] || fail "minipic.exe from the user's PATH answered \"$answer\""

msiexec /x "$user_code" || fail "the per-user uninstall failed"
[[ -z $(entries) ]] || fail "per-user uninstall entry left: $(entries)"
# The user's programs folder is the system's (Windows makes it for every user), and may stay.
diff <(echo "$user_files_before") <(files | grep -v -x -e './users/[^/]*/AppData/Local/Programs' \
  -e './users/[^/]*/AppData/Roaming/Microsoft/Installer') >&2 ||
  fail "files changed by installing and removing the per-user package (above: < gone, > left)"
[[ $(user_path) == "$user_path_before" ]] || fail "the user's PATH after the uninstall: $(user_path)"
"$wine" regedit /E "$tmp/registry.reg" >/dev/null 2>&1
left=$(iconv -f UTF-16 -t UTF-8 "$tmp/registry.reg" | tr -d '\r' |
  grep -i -F -e minipic -e Homeport -e "${user_upgrade_code:1:36}" -e "$(packed "$user_upgrade_code")" \
    -e "${user_code:1:36}" -e "$(packed "$user_code")" || true)
[[ -z $left ]] || fail "left in the registry by the per-user package: $left"
echo "msi-test: $old_version, then $version, a rebuilt $version twice, $old_version refused, removed; the per-user package installed and removed: all as expected"
