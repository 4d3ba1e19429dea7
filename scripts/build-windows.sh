#!/bin/bash
# Builds 报表审核系统 for 64-bit Windows on Debian 12: MinGW-w64 GCC 12 (posix threads), Qt 6.4 and
# the libraries built from Debian's own source packages, an NSIS installer and a portable zip.
#
#   scripts/build-windows.sh           dependencies (when not cached yet), project, installer, zip
#   scripts/build-windows.sh --deps [PKG...]  only the dependency cache (Qt: ~55 CPU-minutes)
#   scripts/build-windows.sh --project only the project, installer and zip (the cache must exist)
#   scripts/build-windows.sh --ready   exit status 0 when the cache is complete
#
# The cache lives outside the clone, in $RC_WIN_CACHE (default /var/cache/reportcheck-win64), and
# is reused while it exists; each library is rebuilt only when its stamp is missing (an
# interrupted Qt build goes on where it stopped; remove $RC_WIN_CACHE/build/qt6-base to start it
# anew). The project is built in $RC_WIN_BUILD_DIR (default build-win64/ of the clone), with
# ccache. Compiles run under nice with $RC_WIN_JOBS jobs (default 8): the machine may be shared.
source "$(dirname "$0")/common.sh"

CACHE=${RC_WIN_CACHE:-/var/cache/reportcheck-win64}
WIN_BUILD=${RC_WIN_BUILD_DIR:-$ROOT/build-win64}
JOBS=${RC_WIN_JOBS:-8}
NICE=(nice -n 19)
TRIPLE=x86_64-w64-mingw32
PREFIX=$CACHE/prefix
CC=$TRIPLE-gcc-posix
CXX=$TRIPLE-g++-posix
# Debian's Qt keeps its CMake files under the multiarch folder, where Qt does not look itself.
HOST_QT_CMAKE=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=

log() { printf '[build-windows] %s\n' "$*"; }

# deb-src lines for the mirror the machine already uses, so that apt-get source works.
enable_deb_src() {
  apt-cache showsrc zlib 2>/dev/null | grep -q '^Package:' && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/reportcheck-deb-src.list >/dev/null
  fi
  $sudo apt-get update -qq
}

# Unpacks Debian's source package PKG (patches applied) into $CACHE/src/PKG. A version that the
# mirror no longer holds (a security update listed but not served) falls back to older ones.
fetch_source() {
  local pkg=$1 dir=$CACHE/src/$1
  [ -d "$dir" ] && return 0
  mkdir -p "$CACHE/src/dl-$pkg"
  (
    cd "$CACHE/src/dl-$pkg"
    if ls ./*.dsc >/dev/null 2>&1; then
      :
    elif ! apt-get source --download-only "$pkg" >/dev/null 2>&1; then
      local v ok=""
      for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -Vru); do
        if apt-get source --download-only "$pkg=$v" >/dev/null 2>&1; then ok=1 && break; fi
      done
      [ -n "$ok" ] || { echo "cannot download the Debian source of $pkg" >&2; exit 1; }
    fi
    dpkg-source -x ./*.dsc "$dir" >/dev/null
  )
}

source_version() { dpkg-parsechangelog -l "$CACHE/src/$1/debian/changelog" -S Version; }

# Runs STEP (a function) for PKG unless its stamp says the same source version is built.
build_once() {
  local pkg=$1 step=$2
  fetch_source "$pkg"
  local stamp=$CACHE/stamps/$pkg-$(source_version "$pkg")
  [ -f "$stamp" ] && return 0
  log "building $pkg $(source_version "$pkg") for Windows"
  local t0=$SECONDS
  # A build dir left by an interrupted run is built on (Qt's resumes where it stopped).
  mkdir -p "$CACHE/build/$pkg" "$CACHE/stamps"
  # In the background and waited for, so that errexit holds inside the step.
  (cd "$CACHE/build/$pkg" && "$step" "$CACHE/src/$pkg") >"$CACHE/build/$pkg.log" 2>&1 &
  wait $! ||
    { tail -40 "$CACHE/build/$pkg.log"; echo "building $pkg failed: $CACHE/build/$pkg.log" >&2; exit 1; }
  touch "$stamp"
  log "$pkg done in $((SECONDS - t0)) s"
}

write_pc() { # name version cflags libs
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=$PREFIX
includedir=\${prefix}/include
libdir=\${prefix}/lib
Name: $1
Description: $1 for Windows (reportcheck build cache)
Version: $2
Cflags: $3
Libs: $4
EOF
}

write_toolchain() {
  mkdir -p "$PREFIX/bin" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
  # Written whole, then moved: another run may be reading it.
  cat >"$CACHE/toolchain.cmake.new" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $TRIPLE-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLE $PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
  mv "$CACHE/toolchain.cmake.new" "$CACHE/toolchain.cmake"
  # MinGW brings the ODBC driver manager's import library (odbc32); the project asks pkg-config.
  write_pc odbc 3.80 "" "-lodbc32"
}

step_zlib() {
  # Debian's repack has no win32/ makefiles: zlib1.dll from its sources directly.
  local f objs=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    "${NICE[@]}" "$CC" -O2 -c "$1/$f.c" -o "$f.o"
    objs+=("$f.o")
  done
  "$CC" -shared -o "$PREFIX/bin/zlib1.dll" "${objs[@]}" -Wl,--out-implib,"$PREFIX/lib/libz.dll.a"
  cp "$1/zlib.h" "$1/zconf.h" "$PREFIX/include/"
  write_pc zlib "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$1/zlib.h")" \
    "-I\${includedir}" "-L\${libdir} -lz"
}

# The compile options of Debian's own libsqlite3, so both builds behave alike.
SQLITE_FLAGS=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
  -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
  -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION
  -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
  -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
  -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
  -DSQLITE_MAX_VARIABLE_NUMBER=250000)

step_sqlite3() {
  # The amalgamation is generated with host tools (tclsh), then compiled once for Windows.
  "$1/configure" --disable-tcl >/dev/null
  "${NICE[@]}" make -j"$JOBS" sqlite3.c sqlite3.h
  "${NICE[@]}" "$CC" "${SQLITE_FLAGS[@]}" -shared -o "$PREFIX/bin/libsqlite3-0.dll" sqlite3.c \
    -Wl,--out-implib,"$PREFIX/lib/libsqlite3.dll.a"
  cp sqlite3.h "$1/src/sqlite3ext.h" "$PREFIX/include/" 2>/dev/null || cp sqlite3.h "$PREFIX/include/"
  [ -f sqlite3ext.h ] && cp sqlite3ext.h "$PREFIX/include/"
  write_pc sqlite3 "$(cat "$1/VERSION")" "-I\${includedir}" "-L\${libdir} -lsqlite3"
}

step_libxml2() {
  # No iconv on Windows: the project hands libxml2 UTF-8 only (it converts GBK itself). CMake,
  # since Debian's patches would make the autotools build regenerate itself.
  "${NICE[@]}" cmake "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=ON \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF
  "${NICE[@]}" ninja -j"$JOBS"
  ninja install
}

step_minizip() {
  local f objs=()
  for f in ioapi unzip zip mztools iowin32; do
    "${NICE[@]}" "$CC" -O2 -I"$PREFIX/include" -c "$1/$f.c" -o "$f.o"
    objs+=("$f.o")
  done
  "$CC" -shared -o "$PREFIX/bin/libminizip-1.dll" "${objs[@]}" -L"$PREFIX/lib" -lz \
    -Wl,--out-implib,"$PREFIX/lib/libminizip.dll.a"
  mkdir -p "$PREFIX/include/minizip"
  cp "$1"/{ioapi,unzip,zip,mztools,iowin32,crypt}.h "$PREFIX/include/minizip/"
  write_pc minizip 1.1 "-I\${includedir}/minizip" "-L\${libdir} -lminizip"
}

step_libxlsxwriter() {
  # Its own tmpfile replacement is kept: the C library's tmpfile() writes into C:\ on Windows.
  "${NICE[@]}" cmake "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=ON \
    -DUSE_SYSTEM_MINIZIP=ON -DMINIZIP_ROOT="$PREFIX" -DZLIB_ROOT="$PREFIX"
  "${NICE[@]}" ninja -j"$JOBS"
  ninja install
}

step_freexl() {
  # freexl needs iconv; Debian has no Windows build of it: a small one over the Win32 code pages.
  "${NICE[@]}" "$CC" -O2 -c "$ROOT/packaging/windows/iconv-win32.c" -o iconv-win32.o
  $TRIPLE-ar rcs "$PREFIX/lib/libiconv.a" iconv-win32.o
  cp "$ROOT/packaging/windows/iconv.h" "$ROOT/packaging/windows/localcharset.h" "$PREFIX/include/"
  "${NICE[@]}" "$1/configure" --host=$TRIPLE --prefix="$PREFIX" CC="$CC" --enable-shared \
    --disable-static CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib"
  "${NICE[@]}" make -j"$JOBS"
  make install
  # libtool makes no DLL against a static libiconv, so freexl comes as a static library: the
  # programs that link it need the iconv replacement too.
  sed -i 's/^Libs: .*-lfreexl.*/& -liconv/' "$PREFIX/lib/pkgconfig/freexl.pc"
}

step_qt6-base() {
  # Debian's repack drops wintab, so no tablet events; the project needs neither OpenGL, D-Bus,
  # networking nor Qt's XML. SQLite is the DLL above: the program interrupts statements through
  # the driver's handle, so both must use one library.
  [ -f build.ninja ] || "${NICE[@]}" "$1/configure" -prefix "$PREFIX" -xplatform win32-g++ -qt-host-path /usr \
    -release -opensource -confirm-license -nomake examples -nomake tests \
    -no-feature-tabletevent -no-opengl -no-dbus -no-feature-network -no-feature-xml \
    -system-sqlite -system-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype \
    -sql-sqlite -sql-odbc -no-sql-psql -no-sql-mysql -no-sql-ibase -no-sql-oci -no-sql-db2 \
    -- -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain.cmake" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE"
  "${NICE[@]}" cmake --build . --parallel "$JOBS"
  cmake --install .
}

DEPS=(zlib sqlite3 libxml2 minizip libxlsxwriter freexl qt6-base)

build_deps() { # [PKG...]: only those (in the order given), else all
  enable_deb_src
  write_toolchain
  local t0=$SECONDS p
  for p in "${@:-${DEPS[@]}}"; do build_once "$p" "step_$p"; done
  log "dependency cache ready in $CACHE ($((SECONDS - t0)) s)"
}

deps_ready() {
  local p
  for p in "${DEPS[@]}"; do
    [ -d "$CACHE/src/$p" ] && [ -f "$CACHE/stamps/$p-$(source_version "$p")" ] || return 1
  done
}

build_windows_project() {
  local t0=$SECONDS
  # The icon is painted by the native build's painter (a cross build cannot run its own).
  [ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  "${NICE[@]}" cmake --build "$BUILD" --target reportcheck-paint-images -j"$JOBS" >/dev/null
  cmake -S "$ROOT" -B "$WIN_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DRC_BUILD_TESTS="${RC_WIN_TESTS:-OFF}" -DRC_BUILD_BENCHMARKS=OFF -DRC_WIN_PREFIX="$PREFIX" \
    -DRC_HOST_PAINT_IMAGES="$BUILD/bin/reportcheck-paint-images" >/dev/null
  "${NICE[@]}" cmake --build "$WIN_BUILD" -j"$JOBS"
  log "project built in $((SECONDS - t0)) s"
  t0=$SECONDS
  (cd "$WIN_BUILD" && cpack -G "NSIS;ZIP" >/dev/null)
  log "installer and zip in $((SECONDS - t0)) s:"
  ls -1 "$WIN_BUILD"/reportcheck-*-win64-setup.exe "$WIN_BUILD"/reportcheck-*-win64.zip
}

main() {
  case "${1:-}" in
    --deps)
      install_packages "${PACKAGES[@]}" "${WIN_PACKAGES[@]}"
      shift
      build_deps "$@" ;;
    --ready) # whether the cache is complete
      deps_ready ;;
    --project)
      deps_ready || { echo "no Windows dependency cache in $CACHE: run $0 --deps first" >&2; exit 1; }
      build_windows_project ;;
    "")
      install_packages "${PACKAGES[@]}" "${WIN_PACKAGES[@]}"
      deps_ready || build_deps
      build_windows_project ;;
    *)
      sed -n '2,/^source/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'
      exit 2 ;;
  esac
}

# One line, read whole before it runs: editing this file during a long build is safe.
main "$@"; exit $?
