# Shared set-up for ./scripts/run and ./scripts/test: installs what is missing, then
# configures and builds into build/. Sourced, not run.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

# Debian packages the workbench needs to build and run.
RUN_PACKAGES=(build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev nlohmann-json3-dev libcurl4-openssl-dev libarchive-dev libzip-dev libre2-dev
  zlib1g-dev libssl-dev
  xdg-utils nodejs npm)
# And those that scripts/package needs to make the Debian package and the Windows
# installer: dpkg-dev (dpkg-shlibdeps), ImageMagick (the icon's sizes), NSIS (makensis);
# and those that check them: lintian, desktop-file-utils, appstream.
PACKAGE_PACKAGES=(dpkg-dev imagemagick nsis lintian desktop-file-utils appstream)
# And those the tests need besides (clangd and debugpy, a real language server and debug
# adapter for the language and debug tests; clang 16 and its libFuzzer for the sanitized build;
# MinGW-w64, its zlib, Wine, dpkg-dev for `apt-get source`, GoogleTest's source, and
# unicode-data with python3-six for RE2's generated tables, for the Windows cross build
# and its tests under Wine; x11-utils for xprop, which reads the packaged program's window
# class; the packaging tools, as the tests make and check the package and the installer).
TEST_PACKAGES=("${PACKAGE_PACKAGES[@]}" libgtest-dev libgmock-dev libcpp-httplib-dev xvfb webkit2gtk-driver xdotool x11-utils locales
  clangd python3-debugpy
  clang-16 libclang-rt-16-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev googletest unicode-data python3-six)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
  local missing=()
  local package
  for package in "$@"; do
    # Node and npm may come from elsewhere than Debian's packages; a working one will do.
    if [ "$package" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
    if [ "$package" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

require_node() {
  # The page's build tools need Node.js 20 or later.
  local major
  major="$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)"
  if [ "$major" -lt 20 ]; then
    echo "Node.js 20 or later is needed to build the page; found $(node --version 2>/dev/null || echo none)." >&2
    exit 1
  fi
}

install_page_packages() {
  require_node
  # npm ci is slow, so it runs only when the lock file changed since the last install.
  local stamp="$ROOT/frontend/node_modules/.ketril-lock"
  local lock_sum
  lock_sum="$(sha256sum "$ROOT/frontend/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
    (cd "$ROOT/frontend" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" > "$stamp"
  fi
}

configure_and_build() {
  local werror=OFF
  if [ "${CI:-}" = true ]; then werror=ON; fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DKETRIL_WERROR="$werror" "$@"
  cmake --build "$BUILD" -j "$(nproc)"
}
