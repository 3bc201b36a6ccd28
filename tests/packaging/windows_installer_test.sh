#!/usr/bin/env bash
# Makes the Windows installer of a Windows build with scripts/package, installs it
# silently under Wine in the build's own Wine prefix (KETRIL_WINEPREFIX, as scripts/wine-run
# uses it), checks the installed files, the Start-menu entry, the uninstall entry of the
# user and the version blocks, uninstalls it silently and checks that what it installed
# is gone and a file the user put beside the program is not.
# Reported as skipped (77) when the build has no ketril.exe (no WebView2 SDK).
#
# Usage: windows_installer_test.sh WINDOWS_BUILD VERSION

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(realpath "$1")"
VERSION="$2"
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ketril'
export KETRIL_WINEPREFIX="${KETRIL_WINEPREFIX:-$BUILD/wine}"

if [ ! -f "$BUILD/ketril.exe" ]; then
  echo "SKIPPED: $BUILD has no ketril.exe: $(cat "$BUILD/product-skipped" 2>/dev/null || echo 'not built')"
  exit 77
fi

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
export TMPDIR="$TMP"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

wine() { "$ROOT/scripts/wine-run" "$@"; }
# Waits until every Windows process of the prefix has ended: the uninstaller hands its
# work to a copy of itself and returns at once.
wine_settle() {
  local server=/usr/lib/wine/wineserver
  [ -x "$server" ] || server="$(command -v wineserver)"
  WINEPREFIX="$KETRIL_WINEPREFIX" "$server" -w
}
registry_value() {  # NAME: the uninstall entry's value, or nothing
  { wine reg query "$UNINSTALL_KEY" /v "$1" 2>/dev/null || true; } | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
# The string a version block holds under NAME (UTF-16 in the file).
version_string() {  # FILE NAME
  strings -el "$1" | grep -A1 -x "$2" | sed -n 2p
}

installer="$("$ROOT/scripts/package" --windows "$BUILD" --out "$TMP" | tail -n 1)"
echo "installer: $installer"
[ "$(basename "$installer")" = "ketril-$VERSION-setup.exe" ] || fail "installer named $(basename "$installer")"
[ "$(version_string "$installer" ProductVersion)" = "$VERSION" ] || fail "the installer's version block: $(version_string "$installer" ProductVersion)"

# A run that failed before its uninstall left the program installed: start clean.
leftover="$(registry_value QuietUninstallString)"
if [ -n "$leftover" ]; then
  echo "uninstalling what an earlier run left: $leftover"
  wine "$(registry_value InstallLocation)\\uninstall.exe" /S
  wine_settle
fi

wine "$installer" /S
wine_settle

location="$(registry_value InstallLocation)"
if [ -z "$location" ]; then
  fail "no uninstall entry $UNINSTALL_KEY after the install"
  exit 1
fi
folder="$(wine winepath -u "$location" 2>/dev/null | tr -d '\r')"
folder="${folder%/}"
appdata="$(wine winepath -u 'C:\users' 2>/dev/null | tr -d '\r')"
case "$location" in
  *'\AppData\Local\Programs\ketril') ;;
  *) fail "installed in $location, not the user's local programs folder" ;;
esac
for file in ketril.exe WebView2Loader.dll uninstall.exe; do
  [ -f "$folder/$file" ] || fail "$folder/$file is missing after the install"
done
[ "$(version_string "$folder/ketril.exe" ProductVersion)" = "$VERSION" ] ||
  fail "ketril.exe's ProductVersion: $(version_string "$folder/ketril.exe" ProductVersion)"
[ "$(version_string "$folder/ketril.exe" FileVersion)" = "$VERSION.0" ] ||
  fail "ketril.exe's FileVersion: $(version_string "$folder/ketril.exe" FileVersion)"
shortcut="$(find "${appdata%/}" -path '*/Start Menu/Programs/KETRIL Universal Builder.lnk' 2>/dev/null | head -n 1)"
case "$shortcut" in
  */AppData/Roaming/*) ;;
  *) fail "no Start-menu entry of the user (found '$shortcut')" ;;
esac
[ "$(registry_value DisplayVersion)" = "$VERSION" ] || fail "DisplayVersion: $(registry_value DisplayVersion)"
[ "$(registry_value DisplayName)" = "KETRIL Universal Builder" ] || fail "DisplayName: $(registry_value DisplayName)"
[ "$(registry_value QuietUninstallString)" = "\"$location\\uninstall.exe\" /S" ] ||
  fail "QuietUninstallString: $(registry_value QuietUninstallString)"

# A file of the user's beside the program is not the installer's to remove.
echo "the user's own notes" >"$folder/notes.txt"
wine "$location\\uninstall.exe" /S
wine_settle

for file in ketril.exe WebView2Loader.dll uninstall.exe; do
  [ ! -e "$folder/$file" ] || fail "$folder/$file is still there after the uninstall"
done
[ -z "$shortcut" ] || [ ! -e "$shortcut" ] || fail "the Start-menu entry is still there after the uninstall"
[ -z "$(registry_value InstallLocation)" ] || fail "the uninstall entry is still there after the uninstall"
[ -f "$folder/notes.txt" ] || fail "the uninstall removed a file it had not installed"
rm -f "$folder/notes.txt"
rmdir "$folder" 2>/dev/null || true

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the installer installs for the user and its uninstaller removes what it installed"
