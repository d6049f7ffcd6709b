#!/bin/sh
# Cross-builds the libraries the whole program needs on Windows, for x86_64-w64-mingw32 with
# Debian's mingw-w64 (POSIX thread model, as scripts/windows-test.sh), from Debian 12's own
# source packages: SQLite, libxlsxwriter, RE2, Qt 6 (qtbase: Core, Gui, Widgets,
# PrintSupport and the Windows platform plugin; qtsvg: Svg) and QCustomPlot. zlib is
# Debian's own mingw build (libz-mingw-w64-dev).
#
# Everything is installed into one prefix, a cache folder keyed by the source packages'
# versions, the cross compiler's version and the recipe below:
#   $VERLANTO_MINGW_CACHE if set, else /var/cache/verlanto-mingw/<key>
# A library already there is not built again, so a run with a warm cache takes seconds; a
# run that was stopped goes on where it stopped (Qt's build folder is kept until Qt is
# installed). The last line written to standard output is the prefix.
#   scripts/windows-deps.sh                 builds what is missing
#   scripts/windows-deps.sh --print-prefix  only prints the prefix (builds nothing)
# qt6-svg is the one library the program can do without: where its sources cannot be
# fetched (Debian's mirror here answers 404 for its tarball) the run goes on without it and
# the Windows program's trend saves PNG only.
# Builds run with nice -n 19 and $VERLANTO_JOBS jobs (default 2). Each library's build log
# and time are kept in <prefix>/logs/.
set -e
cd "$(dirname "$0")/.."
root=$PWD

# The recipe's revision: raise it when a change below must rebuild the cache.
RECIPE=1
TRIPLE=x86_64-w64-mingw32
JOBS=${VERLANTO_JOBS:-2}
# Source packages in build order: the small ones first.
SOURCES="sqlite3 libxlsxwriter re2 qt6-base qcustomplot qt6-svg"

print_only=false
[ "$1" = "--print-prefix" ] && print_only=true

if ! $print_only; then
  # The cross compiler and its zlib, the host's Qt 6 of the same version for Qt's own tools
  # (moc, rcc, uic), and what unpacking and building the sources take (RE2's tables are
  # generated from Debian's Unicode data).
  scripts/deps.sh cmake ninja-build pkg-config dpkg-dev g++ tcl perl python3 python3-six unicode-data \
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev libz-mingw-w64 \
    qt6-base-dev qt6-base-dev-tools
fi

# Source entries (deb-src) for the suites the binary entries name, once.
have_sources() { [ -n "$(apt-cache showsrc sqlite3 2>/dev/null | head -n 1)" ]; }
if ! have_sources; then
  if $print_only; then
    echo "No source entries (deb-src) for apt yet: run scripts/windows-deps.sh once" >&2
    exit 1
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "apt has no source entries (deb-src). Add them for the suites of /etc/apt/sources.list(.d) as root, then run apt-get update" >&2
    exit 1
  fi
  list=/etc/apt/sources.list.d/verlanto-deb-src.sources
  : >"$list.new"
  # deb822 files: every stanza of type deb again as deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$list" ] || continue
    grep -q 'debian' "$f" || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/Enabled: *no/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$list.new"
  done
  # One-line entries.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^deb [^#]*debian' "$f" | sed 's/^deb /deb-src /' |
      while read -r line; do printf 'Types: deb-src\n%s\n\n' "$(echo "$line" |
        awk '{ i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
               printf "URIs: %s\nSuites: %s\nComponents:", $i, $(i+1);
               for (j = i + 2; j <= NF; j++) printf " %s", $j }')"; done >>"$list.new"
  done
  mv "$list.new" "$list"
  echo "Added the source entries $list; updating apt's lists" >&2
  apt-get update >/dev/null
  have_sources || { echo "apt still finds no source packages after adding $list" >&2; exit 1; }
fi

# The exact versions apt-get source fetches, asked for all packages at once.
# shellcheck disable=SC2086
uris=$(apt-get source --print-uris -qq $SOURCES 2>/dev/null || true)
versions=""
for p in $SOURCES; do
  v=$(echo "$uris" | sed -n "s/^'[^']*' ${p}_\\([^ ]*\\)\\.dsc .*/\\1/p" | head -n 1)
  [ -n "$v" ] || { echo "apt-get source finds no source package $p" >&2; exit 1; }
  versions="$versions$p=$v
"
done
# Qt's tools (moc, rcc, uic) come from the host's Qt, which must be the same release.
qt_src=$(echo "$versions" | sed -n 's/^qt6-base=\([0-9.]*\).*/\1/p')
qt_host=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null | sed 's/^[0-9]*://; s/[^0-9.].*//')
if [ "$qt_src" != "$qt_host" ]; then
  echo "qt6-base's source package is $qt_src but the installed Qt tools are $qt_host; they must be the same release" >&2
  exit 1
fi
compiler=$($TRIPLE-g++-posix -dumpfullversion 2>/dev/null || echo none)
key=$(printf 'recipe=%s\ncompiler=%s\n%s' "$RECIPE" "$compiler" "$versions" | sha256sum | cut -c1-16)
prefix=${VERLANTO_MINGW_CACHE:-/var/cache/verlanto-mingw/$key}
if $print_only; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$prefix/logs" "$prefix/.build"
printf 'recipe=%s\ncompiler=%s\n%s' "$RECIPE" "$compiler" "$versions" >"$prefix/VERSIONS"
exec 9>"$prefix/.lock"
if ! flock -n 9; then
  echo "Another run is building into $prefix; waiting for it" >&2
  flock 9
fi
work=$prefix/.build
toolchain=$root/cmake/mingw-w64.cmake
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$TRIPLE/lib/pkgconfig"
unset PKG_CONFIG_PATH
CC="$TRIPLE-gcc-posix"
cmake_cross() {
  nice -n 19 cmake -G Ninja --toolchain "$toolchain" -DVERLANTO_MINGW_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}
build() { nice -n 19 cmake --build "$1" -j "$JOBS"; }

# Unpacks a source package (Debian's patches applied) into $work/<package>; prints the folder.
fetch() {
  v=$(echo "$versions" | sed -n "s/^$1=//p")
  dir=$work/$1-src
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq "$1=$v" >/dev/null 2>"$dir.fetch.log") || {
      echo "apt-get source $1=$v failed:" >&2; cat "$dir.fetch.log" >&2; return 1; }
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

build_sqlite3() {
  src=$(fetch sqlite3)
  b=$work/sqlite3
  rm -rf "$b" && mkdir -p "$b/host"
  # The amalgamation is generated on the host (it needs tclsh), then compiled for Windows
  # with the options of Debian's own libsqlite3 (debian/rules).
  (cd "$b/host" && "$src/configure" --disable-tcl >/dev/null && nice -n 19 make sqlite3.c >/dev/null)
  flags="-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA \
-DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 \
-DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB \
-DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION \
-DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 \
-DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 \
-DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB \
-DSQLITE_MAX_VARIABLE_NUMBER=250000"
  # shellcheck disable=SC2086
  nice -n 19 "$CC" $flags -c "$b/host/sqlite3.c" -o "$b/sqlite3.o"
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
  rm -f "$prefix/lib/libsqlite3.a"
  "$TRIPLE-ar" rcs "$prefix/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$b/host/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
    cp "$b/host/sqlite3.h" "$prefix/include/"
  version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$b/host/sqlite3.h")
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

build_libxlsxwriter() {
  src=$(fetch libxlsxwriter)
  # Its own minizip (Debian's build takes the system's, which has no mingw build) and its
  # own temporary files in %TMP% (the C library's tmpfile() writes to the drive's root).
  cmake_cross -S "$src" -B "$work/libxlsxwriter" -DBUILD_SHARED_LIBS=OFF \
    -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STANDARD_TMPFILE=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
  build "$work/libxlsxwriter"
  cmake --install "$work/libxlsxwriter"
}

build_re2() {
  src=$(fetch re2)
  # Debian's source leaves out the generated tables; they are made again from Debian's
  # Unicode data, as Debian's own build does (REBUILD_TABLES).
  [ -f "$src/re2/perl_groups.cc" ] || perl "$src/re2/make_perl_groups.pl" >"$src/re2/perl_groups.cc"
  for t in casefold groups; do
    [ -f "$src/re2/unicode_$t.cc" ] ||
      (cd "$src/re2" && /usr/bin/python3 "make_unicode_$t.py" >"unicode_$t.cc")
  done
  cmake_cross -S "$src" -B "$work/re2" -DBUILD_SHARED_LIBS=OFF -DRE2_BUILD_TESTING=OFF
  build "$work/re2"
  cmake --install "$work/re2"
  # RE2's CMake build installs no pkg-config file; its Makefile's, filled in.
  mkdir -p "$prefix/lib/pkgconfig"
  sed -e "s|@includedir@|$prefix/include|; s|@libdir@|$prefix/lib|" "$src/re2.pc" >"$prefix/lib/pkgconfig/re2.pc"
}

# Qt's tools run on the host: Debian's Qt 6 of the same release (checked above).
qt_host="-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(gcc -dumpmachine)/cmake"

build_qt6_base() {
  src=$(fetch qt6-base)
  b=$work/qt6-base
  # Debian's source leaves out WinTab's headers (their licence forbids changes), which the
  # Windows platform plugin includes for tablet input: the plugin is built without it, by
  # the code Qt has for builds without tablet events.
  plugin=$src/src/plugins/platforms/windows
  if grep -q '^#if QT_CONFIG(tabletevent)' "$plugin/qwindowscontext.cpp"; then
    sed -i 's|^#if QT_CONFIG(tabletevent)|#if 0 // no WinTab headers in this source: QT_CONFIG(tabletevent)|' \
      "$plugin/qwindowscontext.cpp" "$plugin/qwindowspointerhandler.cpp" "$plugin/qwindowspointerhandler.h"
    # The Direct2D plugin compiles the same sources.
    sed -i 's/CONDITION QT_FEATURE_tabletevent$/CONDITION FALSE/' "$plugin/CMakeLists.txt" \
      "$plugin/../direct2d/CMakeLists.txt"
  fi
  # Qt's configuration keeps "dynamic OpenGL" on with OpenGL off, which the plugin's window
  # code does not compile with.
  sed -i 's|^#if QT_CONFIG(dynamicgl)$|#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)|' "$plugin/qwindowswindow.cpp"
  if [ ! -f "$b/build.ninja" ]; then
    # shellcheck disable=SC2086
    cmake_cross -S "$src" -B "$b" $qt_host -DBUILD_SHARED_LIBS=ON \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
      -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF \
      -DFEATURE_sql=OFF -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF \
      -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_jpeg=OFF \
      -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF -DFEATURE_system_zlib=ON \
      -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
      -DFEATURE_system_doubleconversion=OFF -DFEATURE_sql_sqlite=OFF
  fi
  build "$b"
  cmake --install "$b"
}

build_qcustomplot() {
  src=$(fetch qcustomplot)
  # shellcheck disable=SC2086
  cmake_cross -S "$src" -B "$work/qcustomplot" $qt_host -DUSE_QT_VERSION=6 \
    -DCMAKE_PREFIX_PATH="$prefix"
  build "$work/qcustomplot"
  cmake --install "$work/qcustomplot"
}

build_qt6_svg() {
  src=$(fetch qt6-svg)
  # shellcheck disable=SC2086
  cmake_cross -S "$src" -B "$work/qt6-svg" $qt_host -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DCMAKE_PREFIX_PATH="$prefix"
  build "$work/qt6-svg"
  cmake --install "$work/qt6-svg"
}

echo "Building the Windows libraries into $prefix" >&2
for p in $SOURCES; do
  v=$(echo "$versions" | sed -n "s/^$p=//p")
  stamp=$prefix/logs/$p-$v.done
  if [ -f "$stamp" ]; then
    echo "  $p $v: in the cache" >&2
    continue
  fi
  echo "  $p $v: building (log: $prefix/logs/$p.log)" >&2
  echo "== $(date -u "+%F %T") building $p $v" >>"$prefix/logs/$p.log"
  start=$(date +%s)
  fn=build_$(echo "$p" | tr -- - _)
  set +e
  (set -e; $fn) >>"$prefix/logs/$p.log" 2>&1
  status=$?
  set -e
  if [ $status != 0 ] && [ "$p" = qt6-svg ] && grep -q "^apt-get source .* failed" "$prefix/logs/$p.log"; then
    # Debian's mirror here serves qt6-svg's .dsc but not its source tarball (404). Without
    # it the program is built without Qt's SVG module and its trend saves PNG only; a
    # later run tries again.
    echo "  $p $v: its sources could not be fetched (see $prefix/logs/$p.log); building without it: the trend saves PNG only" >&2
    continue
  fi
  if [ $status != 0 ]; then
    echo "Building $p failed; the end of $prefix/logs/$p.log:" >&2
    tail -n 30 "$prefix/logs/$p.log" >&2
    exit 1
  fi
  seconds=$(($(date +%s) - start))
  echo "$seconds" >"$stamp"
  echo "  $p $v: built in $seconds s" >&2
  # The sources and the build folder are not needed any more.
  rm -rf "$work/$p" "$work/$p-src" "$work/$p-src.fetch.log"
done
rm -rf "$work"
echo "$prefix"
