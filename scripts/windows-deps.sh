#!/usr/bin/env bash
# Builds the libraries of the Windows cross build that Debian has no MinGW packages of
# (libcurl with Schannel, libarchive, libzip) from Debian's own source packages, static, into
# PREFIX (default build/windows/deps). Idempotent: a library whose stamp matches its
# source version and build options is not built again.
#
# Usage: scripts/windows-deps.sh [PREFIX]

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PREFIX="${1:-$ROOT/build/windows/deps}"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
SYSROOT=/usr/x86_64-w64-mingw32
mkdir -p "$PREFIX/src" "$PREFIX/stamps"
PREFIX="$(cd "$PREFIX" && pwd)"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# `apt-get source` needs a deb-src entry for the archive that the deb entries name. When
# none is there, one is added beside them, copied from the deb entries with only the
# type changed, so sources come from the same archive and the same keys as the binaries.
ensure_source_entries() {
  if apt-get source --print-uris curl >/dev/null 2>&1; then return; fi
  local list=/etc/apt/sources.list.d/ketril-deb-src.sources
  local tmp
  tmp="$(mktemp)"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    [ "$file" = "$list" ] && continue
    # Each stanza whose Types include "deb" is repeated with "Types: deb-src".
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$tmp.list"
  fi
  if [ -s "$tmp" ]; then as_root install -m 0644 "$tmp" "$list"; fi
  if [ -s "$tmp.list" ] 2>/dev/null; then
    as_root install -m 0644 "$tmp.list" /etc/apt/sources.list.d/ketril-deb-src.list
  fi
  rm -f "$tmp" "$tmp.list"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
}

# Unpacks Debian's source of PACKAGE under src/ (once per version) and prints its folder.
fetch_source() {
  local package="$1"
  local version
  version="$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -V | tail -n1)"
  local upstream="${version#*:}"
  upstream="${upstream%-*}"
  local folder="$PREFIX/src/$package-$upstream"
  if [ ! -f "$folder/.unpacked" ]; then
    rm -rf -- "$folder"
    (cd "$PREFIX/src" && apt-get source -q --download-only "$package=$version" >/dev/null &&
      dpkg-source --no-check -x "$(ls -t "${package}_${upstream}"*.dsc | head -n1)" "$folder" >/dev/null)
    touch "$folder/.unpacked"
  fi
  echo "$folder"
}

# Configures, builds and installs one CMake project with the MinGW toolchain, unless
# the stamp says this source and these options are already installed.
build_with_cmake() {
  local name="$1" source="$2" target="$3"
  shift 3
  local stamp="$PREFIX/stamps/$name"
  local wanted
  wanted="$({ printf '%s\n' "$source" "$@"; cat "$TOOLCHAIN"; } | sha256sum | cut -d' ' -f1)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then return; fi
  local build="$PREFIX/build/$name"
  mkdir -p "$PREFIX/build"
  rm -rf -- "$build"
  echo "Building $name for Windows"
  cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$SYSROOT/include" "$@" >"$build.log" 2>&1 ||
    { cat "$build.log"; return 1; }
  cmake --build "$build" -j 2 --target "$target" >>"$build.log" 2>&1 || { tail -n 60 "$build.log"; return 1; }
  if [ "$name" = libarchive ]; then
    # Its install step wants the shared library too, which is never built here: the
    # static library and the two public headers are all the build needs.
    mkdir -p "$PREFIX/lib" "$PREFIX/include"
    cp "$build/libarchive/libarchive_static.a" "$PREFIX/lib/libarchive_static.a"
    cp "$source/libarchive/archive.h" "$source/libarchive/archive_entry.h" "$PREFIX/include/"
  else
    cmake --install "$build" >>"$build.log" 2>&1 || { tail -n 60 "$build.log"; return 1; }
  fi
  echo "$wanted" >"$stamp"
}

ensure_source_entries

# libcurl: HTTP and HTTPS only, TLS through Windows's own Schannel, gzip through zlib.
curl_source="$(fetch_source curl)"
build_with_cmake curl "$curl_source" libcurl \
  -DBUILD_CURL_EXE=OFF -DCURL_STATICLIB=ON -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON \
  -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DENABLE_MANUAL=OFF \
  -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF

# libarchive: reading and writing zip (deflate through zlib), tar and gzip. No xz:
# Debian has no MinGW liblzma, and the Windows tool catalogue has no tarballs.
# Debian's MinGW zlib uses the C calling convention; the check that would find that
# out runs a program, which a cross build cannot.
archive_source="$(fetch_source libarchive)"
build_with_cmake libarchive "$archive_source" archive_static \
  -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF \
  -DENABLE_ZLIB=ON -DENABLE_LZMA=OFF -DENABLE_BZip2=OFF -DENABLE_LZ4=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
  -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_PCREPOSIX=OFF \
  -DENABLE_PCRE2POSIX=OFF -DZLIB_WINAPI=OFF -DZLIB_WINAPI_EXITCODE=1 \
  -DZLIB_WINAPI_WITH_LIB="$SYSROOT/lib/libz.a"

# libzip (the package import): deflate through zlib only, no encryption, no tools.
zip_source="$(fetch_source libzip)"
build_with_cmake libzip "$zip_source" zip \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF

# RE2 (the project search's patterns): the library only, no tests or benchmarks.
re2_source="$(fetch_source re2)"
# Debian's source leaves out the generated tables; they are made as its own build makes
# them, from the Unicode data of Debian's unicode-data package.
if [ ! -f "$re2_source/re2/unicode_groups.cc" ]; then
  (cd "$re2_source" &&
    perl re2/make_perl_groups.pl >re2/perl_groups.cc.new && mv re2/perl_groups.cc.new re2/perl_groups.cc &&
    /usr/bin/python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc.new &&
    mv re2/unicode_casefold.cc.new re2/unicode_casefold.cc &&
    /usr/bin/python3 re2/make_unicode_groups.py >re2/unicode_groups.cc.new &&
    mv re2/unicode_groups.cc.new re2/unicode_groups.cc)
fi
build_with_cmake re2 "$re2_source" re2 -DRE2_BUILD_TESTING=OFF

# GoogleTest from Debian's source package, built with the same compiler as the tests.
build_with_cmake googletest /usr/src/googletest all -Dgtest_disable_pthreads=OFF

# nlohmann/json is header-only: Debian's header, copied so that the cross build never
# puts the build machine's /usr/include on its include path.
if [ ! -f "$PREFIX/include/nlohmann/json.hpp" ] ||
  ! cmp -s /usr/include/nlohmann/json.hpp "$PREFIX/include/nlohmann/json.hpp"; then
  mkdir -p "$PREFIX/include"
  rm -rf -- "$PREFIX/include/nlohmann"
  cp -r /usr/include/nlohmann "$PREFIX/include/nlohmann"
fi
# cpp-httplib (the download tests' HTTP server): Debian installs its header split from a
# compiled library, so the header-only httplib.h of its source package is taken instead.
httplib_source="$(fetch_source cpp-httplib)"
if ! cmp -s "$httplib_source/httplib.h" "$PREFIX/include/httplib.h"; then
  cp "$httplib_source/httplib.h" "$PREFIX/include/httplib.h"
fi
