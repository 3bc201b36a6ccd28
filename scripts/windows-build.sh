#!/usr/bin/env bash
# Cross-builds the Windows back end and its tests into build-windows/ with MinGW-w64:
# first the libraries Debian has no MinGW build of (scripts/windows-deps.sh, cached),
# then the project itself.
#
# Usage: scripts/windows-build.sh [TARGET...]   (default: every target)

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-windows"

"$ROOT/scripts/windows-deps.sh" "$BUILD/deps"

# The WebView2 SDK, fetched from NuGet by the .NET SDK's restore of a project file that
# names only that package; kept under build-windows/, never committed.
WEBVIEW2_VERSION=1.0.2903.40
sdk="$BUILD/webview2/packages/microsoft.web.webview2/$WEBVIEW2_VERSION/build/native"
if [ ! -f "$sdk/include/WebView2.h" ]; then
  mkdir -p "$BUILD/webview2"
  printf '%s\n' '<Project Sdk="Microsoft.NET.Sdk">' \
    '  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>' \
    "  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"$WEBVIEW2_VERSION\" /></ItemGroup>" \
    '</Project>' >"$BUILD/webview2/fetch.csproj"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore "$BUILD/webview2/fetch.csproj" --packages "$BUILD/webview2/packages" >/dev/null
fi

werror=OFF
if [ "${CI:-}" = true ]; then werror=ON; fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DKETRIL_WINDOWS_DEPS="$BUILD/deps" -DKETRIL_WEBVIEW2_SDK="$sdk" -DKETRIL_WERROR="$werror" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$BUILD" -j 2 "${targets[@]}"
