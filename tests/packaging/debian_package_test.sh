#!/usr/bin/env bash
# Makes the Debian package of a built program with scripts/package and checks it: its
# control fields and contents, lintian (no error), the desktop entry and AppStream entry
# as their validators see them, and the program started from the unpacked package under
# Xvfb until its window shows, with the window class the desktop entry names.
# Everything happens in a temporary folder; nothing is installed.
#
# Usage: debian_package_test.sh PROGRAM VERSION
#   PROGRAM: a built ketril; VERSION: the build's version (CMake's PROJECT_VERSION)

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PROGRAM="$(realpath "$1")"
VERSION="$2"
APP_ID=example.ketril_builder.Ketril
WINDOW_TITLE='KETRIL UNIVERSAL BUILDER'

for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli convert identify Xvfb xdotool xprop; do
  if ! command -v "$tool" >/dev/null; then
    # A test run on CI has every package of scripts/setup.sh: a missing tool is a fault there.
    if [ "${CI:-}" = true ]; then echo "FAIL: $tool is missing" >&2; exit 1; fi
    echo "SKIPPED: $tool is missing (scripts/setup.sh installs it)"
    exit 77
  fi
done

TMP="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$TMP"
}
trap cleanup EXIT
# The tools keep their caches and settings in this folder too.
export HOME="$TMP/home" TMPDIR="$TMP" XDG_CACHE_HOME="$TMP/home/.cache" XDG_CONFIG_HOME="$TMP/home/.config"
mkdir -p "$HOME"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_equal() {  # WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then fail "$1: '$2', expected '$3'"; fi
}

package="$("$ROOT/scripts/package" --binary "$PROGRAM" --out "$TMP/out" | tail -n 1)"
echo "package: $package"
architecture="$(dpkg --print-architecture)"
expect_equal "package file" "$(basename "$package")" "ketril_${VERSION}_${architecture}.deb"

# ---- control fields --------------------------------------------------------------------
field() { dpkg-deb -f "$package" "$1"; }
expect_equal Package "$(field Package)" ketril
expect_equal Version "$(field Version)" "$VERSION"
expect_equal Architecture "$(field Architecture)" "$architecture"
# The dependencies come from the libraries the program links: the web view's and the C
# library's packages among them, each with a lowest version where the library says one.
depends="$(field Depends)"
for dependency in 'libwebkit2gtk-4.1-0' 'libgtk-3-0' 'libc6 (>= ' 'libcurl4' 'libarchive13'; do
  case "$depends" in *"$dependency"*) ;; *) fail "Depends lacks '$dependency': $depends" ;; esac
done
[[ "$(field Installed-Size)" =~ ^[1-9][0-9]*$ ]] || fail "Installed-Size: '$(field Installed-Size)'"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "Maintainer or Description missing"

# ---- contents ----------------------------------------------------------------------------
contents="$(dpkg-deb -c "$package")"
expected=(./usr/bin/ketril "./usr/share/applications/$APP_ID.desktop" "./usr/share/metainfo/$APP_ID.metainfo.xml"
  ./usr/share/doc/ketril/copyright ./usr/share/doc/ketril/changelog.gz ./usr/share/man/man1/ketril.1.gz)
for size in 16 32 48 64 128 256 512; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"); done
for path in "${expected[@]}"; do
  grep -q -- " $path\$" <<<"$contents" || fail "the package lacks $path"
done
grep -q -- '^-rwxr-xr-x root/root .* \./usr/bin/ketril$' <<<"$contents" || fail "usr/bin/ketril is not an executable owned by root"
if grep -v ' root/root ' <<<"$contents" | grep -q .; then fail "files not owned by root: $(grep -v ' root/root ' <<<"$contents")"; fi

# ---- lintian -----------------------------------------------------------------------------
lintian --fail-on error --no-tag-display-limit "$package" >"$TMP/lintian.txt" 2>&1 || {
  cat "$TMP/lintian.txt" >&2
  fail "lintian reports errors"
}
grep '^[EW]:' "$TMP/lintian.txt" || true

# ---- unpacked: the entries as their validators and a desktop see them -------------------
root="$TMP/unpacked"
dpkg-deb -x "$package" "$root"
desktop="$root/usr/share/applications/$APP_ID.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$APP_ID.metainfo.xml" >"$TMP/appstream.txt" 2>&1 || {
  cat "$TMP/appstream.txt" >&2
  fail "appstreamcli rejects the AppStream entry"
}
grep -q "<release version=\"$VERSION\"" "$root/usr/share/metainfo/$APP_ID.metainfo.xml" ||
  fail "the AppStream entry does not name release $VERSION"
desktop_key() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$root/usr/bin/$(desktop_key Exec)" ] || fail "the desktop entry starts '$(desktop_key Exec)', which the package does not hold"
[ -f "$root/usr/share/icons/hicolor/48x48/apps/$(desktop_key Icon).png" ] || fail "no icon named '$(desktop_key Icon)'"
[ "$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/48x48/apps/$APP_ID.png")" = 48x48 ] ||
  fail "the 48 pixel icon is not 48 by 48"
expect_equal "changelog's version" "$(zcat "$root/usr/share/doc/ketril/changelog.gz" | head -n 1 | cut -d' ' -f2)" "($VERSION)"
# The licences of what the program carries: the JSON library and the page's npm packages.
copyright="$root/usr/share/doc/ketril/copyright"
for part in 'Files: nlohmann/*' 'Files: frontend/node_modules/react/*' 'Files: frontend/node_modules/monaco-editor/*' \
  'Files: frontend/node_modules/@xterm/xterm/*' 'License: Expat'; do
  grep -qxF -- "$part" "$copyright" || fail "the copyright file lacks '$part'"
done

# ---- the unpacked program opens its window -------------------------------------------------
exec 3>"$TMP/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$TMP/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$TMP/display")"
[ "$display" != ":" ] || { fail "Xvfb reported no display"; exit 1; }
mkdir -p "$TMP/user"
env -i DISPLAY="$display" HOME="$TMP/user" XDG_CONFIG_HOME="$TMP/user/.config" XDG_CACHE_HOME="$TMP/user/.cache" \
  XDG_DATA_HOME="$TMP/user/.local/share" XDG_RUNTIME_DIR="$TMP/user" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  PATH="$root/usr/bin:/usr/bin:/bin" "$root/usr/bin/$(desktop_key Exec)" >"$TMP/program.log" 2>&1 &
pids+=($!)
window="$(DISPLAY="$display" timeout 90 xdotool search --sync --onlyvisible --name "^$WINDOW_TITLE\$" 2>/dev/null | head -n 1)" || true
if [ -z "$window" ]; then
  cat "$TMP/program.log" >&2
  fail "no window titled '$WINDOW_TITLE' appeared"
else
  # Docks match the running window to the desktop entry by its class.
  class="$(DISPLAY="$display" xprop -id "$window" WM_CLASS)"
  case "$class" in *"\"$(desktop_key StartupWMClass)\""*) ;; *) fail "window class $class, the desktop entry says $(desktop_key StartupWMClass)" ;; esac
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the package is whole and its program opens its window"
