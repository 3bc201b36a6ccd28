#!/usr/bin/env bash
# Cross-builds the Windows program and its back-end tests with MinGW-w64 into BUILD
# (default build/windows): first the libraries Debian has no MinGW build of
# (scripts/windows-deps.sh: built once per machine, kept outside the clone, linked as
# BUILD/deps), then the WebView2 SDK, then the project. PAGE, when given, is the page
# another build of these sources has built (the Linux build's frontend/dist), so that
# Vite does not run twice.
#
# Usage: scripts/windows-build.sh [BUILD [PAGE]]
#        scripts/windows-build.sh --product-check [BUILD]
#
# Without the .NET SDK the WebView2 SDK cannot be fetched: the tests are still built,
# ketril.exe is not, and --product-check (a ctest entry of its own) then reports the
# product as skipped, with the reason, instead of passing.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${1:-}" = --product-check ]; then
  BUILD="${2:-$ROOT/build/windows}"
  if [ -f "$BUILD/ketril.exe" ] && [ -f "$BUILD/WebView2Loader.dll" ]; then
    echo "ketril.exe and WebView2Loader.dll are built"
    exit 0
  fi
  if [ -f "$BUILD/product-skipped" ]; then
    echo "SKIPPED: ketril.exe was not linked: $(cat "$BUILD/product-skipped")"
    exit 77
  fi
  echo "ketril.exe is missing from $BUILD" >&2
  exit 1
fi

BUILD="${1:-$ROOT/build/windows}"
PAGE="${2:-}"
mkdir -p "$BUILD"
BUILD="$(cd "$BUILD" && pwd)"

"$ROOT/scripts/windows-deps.sh" "$BUILD/deps"

# The WebView2 SDK, fetched from NuGet by the .NET SDK's restore of a project file that
# names only that package; kept in the build folder, never committed.
WEBVIEW2_VERSION=1.0.2903.40
sdk="$BUILD/webview2/packages/microsoft.web.webview2/$WEBVIEW2_VERSION/build/native"
rm -f "$BUILD/product-skipped"
if [ ! -f "$sdk/include/WebView2.h" ]; then
  if command -v dotnet >/dev/null 2>&1; then
    mkdir -p "$BUILD/webview2"
    printf '%s\n' '<Project Sdk="Microsoft.NET.Sdk">' \
      '  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>' \
      "  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"$WEBVIEW2_VERSION\" /></ItemGroup>" \
      '</Project>' >"$BUILD/webview2/fetch.csproj"
    DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
      dotnet restore "$BUILD/webview2/fetch.csproj" --packages "$BUILD/webview2/packages" >"$BUILD/webview2/restore.log" 2>&1 ||
      { cat "$BUILD/webview2/restore.log"; echo "the restore of Microsoft.Web.WebView2 $WEBVIEW2_VERSION failed" >"$BUILD/product-skipped"; }
  else
    echo "the .NET SDK (dotnet), which fetches the WebView2 SDK from NuGet, is not installed" >"$BUILD/product-skipped"
  fi
fi
if [ -f "$BUILD/product-skipped" ]; then
  echo "Building without the WebView2 host: $(cat "$BUILD/product-skipped")"
  sdk=""
fi

werror=OFF
if [ "${CI:-}" = true ]; then werror=ON; fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKETRIL_WINDOWS_DEPS="$BUILD/deps" -DKETRIL_WEBVIEW2_SDK="$sdk" -DKETRIL_PAGE_DIST="$PAGE" \
  -DKETRIL_WERROR="$werror" >"$BUILD/configure.log" 2>&1 || { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j 2
