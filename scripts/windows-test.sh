#!/bin/sh
# Cross-builds the Windows backends and their tests with mingw-w64 in build-windows/build
# and runs every test under Wine, in a Wine prefix created fresh for the run
# (build-windows/wineprefix). Needs no display and asks nothing. Exits non-zero when the
# build or any test fails.
#   scripts/windows-test.sh [ctest arguments, e.g. -R ado]
set -e
cd "$(dirname "$0")/.."
root=$PWD

# The cross compiler, Wine, GoogleTest's sources, and an ODBC data source (unixODBC with
# SQLite's driver) that Wine's own ADO can really open through its ODBC provider.
PACKAGES="cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 \
googletest libgtest-dev unixodbc libsqliteodbc sqlite3"
scripts/deps.sh $PACKAGES

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$root/build-windows/wineprefix"
export WINEDEBUG=-all
# No window of Wine's own and no dialog: nothing here draws, and without a display Wine
# asks nothing (no Mono or Gecko download prompts either: nothing here needs .NET or HTML).
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml="
# oleaut32 keeps freed strings in a cache unless told not to; the tests count every
# allocation of COM's task allocator and need each free to be one.
export OANOCACHE=1

# A fresh prefix every run: nothing registered by an earlier run (the test automation
# server stands in for Excel) can answer for this one.
mkdir -p build-windows
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
echo "Creating the Wine prefix $WINEPREFIX" >&2
if ! timeout 300 "$wine" wineboot -i >/dev/null 2>&1; then
  echo "Creating the Wine prefix failed or took longer than 5 minutes" >&2
  "$wineserver" -k 2>/dev/null || true
  exit 1
fi
timeout 60 "$wineserver" -w || true

# The ODBC data source "verlanto_odbc": one SQLite database with one table of two columns.
odbc="$root/build-windows/odbc"
mkdir -p "$odbc"
rm -f "$odbc/archive.db"
sqlite3 "$odbc/archive.db" \
  "CREATE TABLE Archive (ValueID INTEGER, ValueName TEXT); INSERT INTO Archive VALUES (1, 'Tag1');"
# The driver is named here by its file, whatever unixODBC's own driver list holds.
driver=$(dpkg -L libsqliteodbc | grep '/libsqlite3odbc\.so$' | head -n 1)
printf '[SQLite3]\nDriver=%s\n' "$driver" >"$odbc/odbcinst.ini"
printf '[verlanto_odbc]\nDriver=SQLite3\nDatabase=%s\n' "$odbc/archive.db" >"$odbc/odbc.ini"
export ODBCSYSINI="$odbc" ODBCINI="$odbc/odbc.ini"
export VERLANTO_TEST_ODBC_DSN=verlanto_odbc

launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
cmake -S . -B build-windows/build -G Ninja --toolchain cmake/mingw-w64.cmake \
    -DVERLANTO_WINDOWS_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher >/dev/null
cmake --build build-windows/build -j2

status=0
ctest --test-dir build-windows/build --output-on-failure --timeout 300 "$@" || status=$?
# Let the prefix's wineserver end by itself before returning (it lingers a few seconds).
timeout 60 "$wineserver" -w || "$wineserver" -k 2>/dev/null || true
exit $status
