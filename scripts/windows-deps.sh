#!/usr/bin/env bash
# Builds the libraries of the Windows cross build that Debian has no MinGW packages of
# (libcurl with Schannel, libarchive, libzip, RE2, GoogleTest, and the nlohmann/json and
# cpp-httplib headers) from Debian's own source packages, static, and makes PREFIX
# (default build/windows/deps) a link to them.
#
# They are built once per machine and kept outside the clone, in
# ${XDG_CACHE_HOME:-$HOME/.cache}/ketril/windows-deps/KEY. KEY is a digest of everything
# the result is made from: the source packages' versions, the versions of the compiler
# and of the other Debian packages whose files go in, this script and the toolchain file.
# A change to any of them makes a new entry; an entry is never changed once made. An
# entry is built in a scratch folder beside it and renamed into place when complete, so
# a run that is interrupted leaves no entry behind, only scratch that the next build
# removes.
#
# Usage: scripts/windows-deps.sh [PREFIX]

set -euo pipefail
# A failing step inside $( ) fails the script too.
shopt -s inherit_errexit

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PREFIX="${1:-$ROOT/build/windows/deps}"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
SYSROOT=/usr/x86_64-w64-mingw32
CACHE="${XDG_CACHE_HOME:-${HOME:?HOME or XDG_CACHE_HOME must name a folder for the cache}/.cache}/ketril/windows-deps"
# The source packages built or taken from, and the installed packages whose files go in.
SOURCE_PACKAGES=(curl libarchive libzip re2 cpp-httplib)
BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest nlohmann-json3-dev unicode-data cmake)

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

# The version of Debian's source package PACKAGE that is built: the newest on offer.
source_version() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n1
}

# What the cache entry is made from, one line each; its digest is the entry's name.
key_inputs() {
  local package
  for package in "${SOURCE_PACKAGES[@]}"; do
    printf 'source %s %s\n' "$package" "$(source_version "$package")"
  done
  dpkg-query -W -f='package ${Package} ${Version}\n' "${BUILD_PACKAGES[@]}" 2>/dev/null || true
  printf 'script %s\n' "$(sha256sum <"${BASH_SOURCE[0]}" | cut -d' ' -f1)"
  printf 'toolchain %s\n' "$(sha256sum <"$TOOLCHAIN" | cut -d' ' -f1)"
}

# Unpacks Debian's source of PACKAGE under WORK/src and prints its folder.
fetch_source() {
  local package="$1"
  local version
  version="$(source_version "$package")"
  local upstream="${version#*:}"
  upstream="${upstream%-*}"
  local folder="$WORK/src/$package-$upstream"
  mkdir -p "$WORK/src"
  (cd "$WORK/src" && apt-get source -q --download-only "$package=$version" >/dev/null &&
    dpkg-source --no-check -x "$(ls -t "${package}_${upstream}"*.dsc | head -n1)" "$folder" >/dev/null)
  echo "$folder"
}

# Configures, builds and installs one CMake project with the MinGW toolchain. It is
# configured for the entry's final folder, ENTRY, and installed under STAGE, which
# holds the same tree until it is renamed into place: whatever a library's installed
# files say about their own location stays true after the rename.
build_with_cmake() {
  local name="$1" source="$2" target="$3"
  shift 3
  local build="$WORK/build/$name"
  mkdir -p "$WORK/build"
  echo "Building $name for Windows"
  cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$ENTRY" -DCMAKE_PREFIX_PATH="$STAGE" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DZLIB_LIBRARY="$SYSROOT/lib/libz.a" -DZLIB_INCLUDE_DIR="$SYSROOT/include" "$@" >"$build.log" 2>&1 ||
    { cat "$build.log"; return 1; }
  cmake --build "$build" -j 2 --target "$target" >>"$build.log" 2>&1 || { tail -n 60 "$build.log"; return 1; }
  if [ "$name" = libarchive ]; then
    # Its install step wants the shared library too, which is never built here: the
    # static library and the two public headers are all the build needs.
    mkdir -p "$STAGE/lib" "$STAGE/include"
    cp "$build/libarchive/libarchive_static.a" "$STAGE/lib/libarchive_static.a"
    cp "$source/libarchive/archive.h" "$source/libarchive/archive_entry.h" "$STAGE/include/"
  else
    DESTDIR="$WORK/stage" cmake --install "$build" >>"$build.log" 2>&1 || { tail -n 60 "$build.log"; return 1; }
  fi
}

build_all() {
  # libcurl: HTTP and HTTPS only, TLS through Windows's own Schannel, gzip through zlib.
  local curl_source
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
  local archive_source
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
  local zip_source
  zip_source="$(fetch_source libzip)"
  build_with_cmake libzip "$zip_source" zip \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF

  # RE2 (the project search's patterns): the library only, no tests or benchmarks.
  local re2_source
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
  mkdir -p "$STAGE/include"
  cp -r /usr/include/nlohmann "$STAGE/include/nlohmann"
  # cpp-httplib (the download tests' HTTP server): Debian installs its header split from a
  # compiled library, so the header-only httplib.h of its source package is taken instead.
  local httplib_source
  httplib_source="$(fetch_source cpp-httplib)"
  cp "$httplib_source/httplib.h" "$STAGE/include/httplib.h"
}

ensure_source_entries

# The entry's own path goes into some of its files (the CMake packages): an absolute one.
mkdir -p "$CACHE"
CACHE="$(cd "$CACHE" && pwd)"
inputs="$(key_inputs)"
KEY="$(printf '%s\n' "$inputs" | sha256sum | cut -c1-16)"
ENTRY="$CACHE/$KEY"

if [ ! -d "$ENTRY" ]; then
  # One build at a time on this machine: another clone building the same entry finishes
  # it, and this run then finds it made. Whoever holds the lock owns every scratch folder,
  # so those left by an interrupted run are removed here.
  exec 9>"$CACHE/.lock"
  flock 9
  if [ ! -d "$ENTRY" ]; then
    rm -rf -- "$CACHE"/.building-*
    WORK="$(mktemp -d "$CACHE/.building-$KEY.XXXXXX")"
    trap 'rm -rf -- "$WORK"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    STAGE="$WORK/stage$ENTRY"
    echo "Building the Windows libraries into $ENTRY"
    build_all
    printf '%s\n' "$inputs" >"$STAGE/key.txt"
    # The rename is the entry's one moment of appearing: whole, or not at all.
    mv -T -- "$STAGE" "$ENTRY"
  fi
  flock -u 9
  exec 9>&-
fi

# PREFIX becomes a link to the entry. What may stand in its place is an earlier link, or
# the folder this script filled before the libraries were cached (it holds stamps/);
# anything else is left alone.
if [ -e "$PREFIX" ] && [ ! -L "$PREFIX" ]; then
  if [ -d "$PREFIX/stamps" ]; then
    rm -rf -- "$PREFIX"
  elif ! rmdir -- "$PREFIX" 2>/dev/null; then
    echo "$PREFIX is in the way of the link to the Windows libraries in $ENTRY" >&2
    exit 1
  fi
fi
mkdir -p "$(dirname "$PREFIX")"
ln -sfn -- "$ENTRY" "$PREFIX.link"
mv -T -- "$PREFIX.link" "$PREFIX"
echo "Windows libraries: $ENTRY"
