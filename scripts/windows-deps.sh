#!/usr/bin/env bash
# Builds the libraries of the Windows programs for x86_64 MinGW-w64 (POSIX thread model): OpenSSL, libcurl and
# libzip from Debian's own source packages of the versions the Linux build links (fetched with apt from the
# system's Debian archive, nothing from anywhere else), against MinGW's zlib (libz-mingw-w64-dev), and GoogleTest
# from /usr/src/googletest. They are built once into a cache outside the checkout, one folder per key (the
# versions, the compiler and this script's content), so fresh clones and later runs reuse them.
#
# stdout carries one line, the prefix (progress goes to stderr):
#   include/                 headers of all of them
#   lib/                     import libraries (*.dll.a), static GoogleTest, pkgconfig/, cmake/ (GTest, libzip)
#   bin/                     libcrypto-3-x64.dll libssl-3-x64.dll libcurl-4.dll libzip.dll zlib1.dll
#   share/zelora-windows-deps/manifest.txt   what the key was made of
# cmake/ZelWindowsDeps.cmake turns a prefix into the imported targets the Linux build links.
# ZEL_WINDOWS_DEPS_CACHE overrides the cache folder (default /var/cache/zelora-windows-deps).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
self="$here/$(basename "$0")"
host=x86_64-w64-mingw32
sysroot=/usr/$host
jobs=$(nproc)

log() { echo "windows-deps: $*" >&2; }
die() { log "$*"; exit 1; }

"$here/deps.sh" windows >&2

# The source package (name and version) an installed binary package was built from.
source_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
# The installed packages built from source package $1.
binaries_of() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${source:Package}\n' |
    awk -v s="$1" '$1 == "ii" && $3 == s { sub(/:.*/, "", $2); print $2 }'
}
version_of() { dpkg-query -W -f='${Version}' "$1"; }

# Everything the build depends on; its hash names the cache folder.
manifest() {
  local p
  for p in libssl-dev libcurl4-openssl-dev libzip-dev; do echo "$(source_of "$p")"; done
  echo "googletest $(version_of googletest)"
  echo "zlib $(version_of libz-mingw-w64-dev)"
  echo "compiler $(version_of g++-mingw-w64-x86-64-posix) runtime $(version_of mingw-w64-x86-64-dev)"
  echo "binutils $(version_of binutils-mingw-w64-x86-64)"
  echo "recipe $(sha256sum < "$self" | cut -c1-16)"
}
set_prefix() {
  key=$(manifest | sha256sum | cut -c1-16)
  prefix=$cache/$key
}

cache=${ZEL_WINDOWS_DEPS_CACHE:-/var/cache/zelora-windows-deps}
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/zelora-windows-deps
  mkdir -p "$cache"
fi
set_prefix
if [ -f "$prefix/.complete" ]; then
  log "cached in $prefix"
  echo "$prefix"
  exit 0
fi

# One build at a time per cache; whoever waited may find the work done.
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  log "cached in $prefix"
  echo "$prefix"
  exit 0
fi

work=$cache/.work
rm -rf "$work"
mkdir -p "$work"/{apt/sources,apt/lists/partial,apt/cache/archives/partial,downloads,src,build,logs,ccache-bin}

# step <name> <command...>: runs quietly into a log of its own, timed; on failure shows the log's end (the work
# folder with all logs stays until the next run).
# It runs as a job of its own, where a failing command stops it (inside an "if" it would not).
step() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" >"$work/logs/$name.log" 2>&1 &
  wait $! || rc=$?
  if [ "$rc" != 0 ]; then
    tail -n 40 "$work/logs/$name.log" >&2
    die "$name failed (log above)"
  fi
  log "$name: $((SECONDS - start)) s"
}

# --- sources: a deb-src entry for every Debian archive the system installs from, apt's state kept apart ---
apt_opts=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources"
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache")
apt-get indextargets --format '$(ORIGIN)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)' 'Identifier: Packages' |
  awk -F'|' '$1 == "Debian" { print "deb-src " $2 " " $3 " " $4 }' | sort -u >"$work/apt/sources/zelora-windows-deps.list"
[ -s "$work/apt/sources/zelora-windows-deps.list" ] || die "no Debian archive among apt's sources"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work/downloads"
fi
step sources-index apt-get "${apt_opts[@]}" update

# fetch <source> <version>: downloads and unpacks that source package into $work/src/<source>.
fetch() {
  (cd "$work/downloads" && apt-get "${apt_opts[@]}" source --download-only "$1=$2") >>"$work/logs/fetch.log" 2>&1 || return 1
  dpkg-source -x "$work/downloads/$1_${2#*:}.dsc" "$work/src/$1" >>"$work/logs/fetch.log" 2>&1
}

# The Linux build links the installed versions. When the archive no longer carries the source of one (a
# security update replaced it), the installed packages of that source move to the newest version whose source
# can be fetched, so that both builds still link the same code.
for dev in libssl-dev libcurl4-openssl-dev libzip-dev; do
  read -r src ver <<<"$(source_of "$dev")"
  if fetch "$src" "$ver"; then
    log "source $src $ver"
    continue
  fi
  log "the archive has no source of $src $ver (the installed $dev); looking for a newer one"
  moved=""
  for newer in $(apt-cache "${apt_opts[@]}" showsrc "$src" | sed -n 's/^Version: //p' | sort -u |
    while read -r v; do if dpkg --compare-versions "$v" gt "$ver"; then echo "$v"; fi; done | sort -V -r); do
    rm -rf "${work:?}/src/$src"
    fetch "$src" "$newer" || continue
    pkgs=()
    for b in $(binaries_of "$src"); do pkgs+=("$b=$newer"); done
    log "installing ${pkgs[*]} so that Linux links $src $newer too"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    step align env DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${pkgs[@]}"
    moved=$newer
    break
  done
  [ -n "$moved" ] || die "no source of $src at $ver or newer can be fetched (see $work/logs/fetch.log)"
done
set_prefix
if [ -f "$prefix/.complete" ]; then
  log "cached in $prefix"
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$prefix"/{bin,lib,include,share/zelora-windows-deps}

# Debian builds its OpenSSL flavour of curl with the last two patches (GnuTLS and NSS library names) taken off.
series=$work/src/curl/debian/patches/series
last_two=$(grep -v '^[[:space:]]*\(#\|$\)' "$series" | tail -n 2 | tr '\n' ' ')
[ "$last_two" = "90_gnutls.patch 99_nss.patch " ] || die "curl's patch series does not end as expected: $last_two"
for p in 99_nss.patch 90_gnutls.patch; do
  patch -d "$work/src/curl" -R -p1 -s <"$work/src/curl/debian/patches/$p"
done

# Compilers go through ccache when it is installed (a changed recipe then recompiles little).
cmake_launcher=()
if command -v ccache >/dev/null 2>&1; then
  for c in gcc-posix g++-posix; do ln -s "$(command -v ccache)" "$work/ccache-bin/$host-$c"; done
  export PATH="$work/ccache-bin:$PATH" CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=true
  cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Only MinGW's and this prefix's pkg-config files are seen.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$sysroot/lib/pkgconfig" PKG_CONFIG_PATH=""

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER /usr/bin/$host-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/$host-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/$host-windres)
set(CMAKE_FIND_ROOT_PATH $sysroot $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmake_common=(-DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" "${cmake_launcher[@]}")

# --- OpenSSL: the libraries only. Its compiled-in folders (configuration, engines, providers) lie under
# "C:/Program Files/OpenSSL", where only administrators write, not under this prefix, which on Windows would
# name a folder any user may create (OpenSSL loads its configuration and modules from there).
openssl_win="C:/Program Files/OpenSSL"
build_openssl() {
  cd "$work/src/openssl"
  ./Configure mingw64 --cross-compile-prefix="$host-" CC=gcc-posix no-tests shared \
    --prefix="$openssl_win" --libdir=lib
  make -j"$jobs" build_libs
  make install_dev DESTDIR="$work/stage/"
  cp -a "$work/stage/$openssl_win/." "$prefix/"
  sed -i "s|^prefix=.*|prefix=$prefix|" "$prefix"/lib/pkgconfig/{libcrypto,libssl,openssl}.pc
}
step openssl build_openssl

# --- libcurl: the library, its headers and pkg-config file; no CA bundle or path of the build machine
# compiled in (the programs name a CA file or take the Windows certificate store). Its resolver threads are
# Windows' own, so the DLL needs no POSIX-threads runtime.
build_curl() {
  cd "$work/src/curl"
  ./configure --host="$host" CC="$host-gcc-posix" --prefix="$prefix" --disable-static --enable-shared \
    --disable-dependency-tracking --disable-manual --with-openssl="$prefix" --with-zlib="$sysroot" \
    --without-ca-bundle --without-ca-path --without-libpsl --without-brotli --without-zstd \
    --without-nghttp2 --without-libidn2 --without-librtmp --without-libssh2 --without-gssapi \
    --disable-ldap --disable-ldaps --disable-pthreads
  make -j"$jobs" -C lib
  make -C lib install
  make -C include install
  make install-pkgconfigDATA
}
step curl build_curl

build_libzip() {
  cmake -S "$work/src/libzip" -B "$work/build/libzip" "${cmake_common[@]}" -DBUILD_SHARED_LIBS=ON \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake --build "$work/build/libzip" -j"$jobs"
  cmake --install "$work/build/libzip"
}
step libzip build_libzip

build_googletest() {
  cmake -S /usr/src/googletest -B "$work/build/googletest" "${cmake_common[@]}" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build "$work/build/googletest" -j"$jobs"
  cmake --install "$work/build/googletest"
}
step googletest build_googletest

# MinGW's zlib joins the prefix, which then holds everything the programs link.
cp "$sysroot/lib/zlib1.dll" "$prefix/bin/"
cp "$sysroot/lib/libz.dll.a" "$prefix/lib/"
cp "$sysroot/include/zlib.h" "$sysroot/include/zconf.h" "$prefix/include/"
sed -e "s|^prefix=.*|prefix=$prefix|" -e "s|^exec_prefix=.*|exec_prefix=\${prefix}|" -e "s|$sysroot/|\${prefix}/|" \
  "$sysroot/lib/pkgconfig/zlib.pc" >"$prefix/lib/pkgconfig/zlib.pc"
# Only the import libraries are linked against: libtool's archives and OpenSSL's static libraries go.
rm -f "$prefix"/lib/*.la "$prefix"/lib/libcrypto.a "$prefix"/lib/libssl.a
"$host-strip" --strip-unneeded "$prefix"/bin/*.dll
manifest >"$prefix/share/zelora-windows-deps/manifest.txt"
touch "$prefix/.complete"
rm -rf "$work"
log "built in $prefix"
echo "$prefix"
