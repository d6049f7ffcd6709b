#!/bin/sh
# Runs the cross-built Windows tools under Wine (Debian's wine64), in a Wine prefix made
# fresh for the run, against a demo station the Linux tool wrote into a folder Wine sees as
# Z:, and checks that verlanto-export.exe --demo-station writes, byte for byte, the files the
# Linux verlanto-export writes for the demo's Fast and Slow classes in the csv and long
# formats, and of the xlsx workbook the sheet's XML. Both run under de_DE.UTF-8; the Wine
# user's regional settings are set to the C library's de_DE formats (dd.MM.yyyy, HH:mm:ss,
# a decimal comma), as a user sets them in the control panel, since Wine's own de-DE short
# date is d.M.yyyy. The workbook's other parts are compared too and a difference is shown,
# without failing (its number formats follow the regional settings; docProps/core.xml holds
# the time of writing). Hourly time-weighted means of each class (--every 1h --aggregate
# avg-interpolated, as CSV) are compared byte for byte as well. Exits non-zero when a file differs or a tool fails.
#   scripts/windows-smoke.sh [folder holding verlanto-export.exe]
# The folder defaults to build-windows/program/tools (the windows-mingw-cross preset's
# build); the Linux tools are built in build/ as scripts/run.sh builds them.
set -e
cd "$(dirname "$0")/.."
root=$PWD
exe_dir=${1:-build-windows/program/tools}
[ -f "$exe_dir/verlanto-export.exe" ] || {
  echo "No verlanto-export.exe in $exe_dir: build the windows-mingw-cross preset first" >&2
  exit 1
}

scripts/deps.sh wine64 unzip locales-all
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target verlanto-export verlanto-station >/dev/null

work=$root/build-windows/smoke
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows" "$work/stations"
# Wine starts programs in its own folders; the DLLs the tools need are found beside them
# or through WINEPATH (the cross compiler's runtime, zlib).
prefix=${VERLANTO_MINGW_PREFIX:-$(scripts/windows-deps.sh --print-prefix)}
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpath() { echo "Z:$1" | tr / '\\'; }
export WINEPATH="$(winpath "$runtime");$(winpath /usr/x86_64-w64-mingw32/lib);$(winpath "$prefix/bin")"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml="
"$wineserver" -k 2>/dev/null || true
echo "Creating the Wine prefix $WINEPREFIX" >&2
if ! LC_ALL=de_DE.UTF-8 timeout 300 "$wine" wineboot -i >/dev/null 2>&1; then
  echo "Creating the Wine prefix failed or took longer than 5 minutes" >&2
  exit 1
fi

# The user's regional settings, as the C library's de_DE has them.
intl='HKCU\Control Panel\International'
for setting in "sShortDate dd.MM.yyyy" "sTimeFormat HH:mm:ss" "sDate ." "sTime :" "sDecimal ,"; do
  set -- $setting
  LC_ALL=de_DE.UTF-8 "$wine" reg add "$intl" /v "$1" /d "$2" /f >/dev/null 2>&1
done
timeout 60 "$wineserver" -w || true

# The demo station, written once by the Linux tool, read by both.
VERLANTO_STATIONS="$work/stations" build/tools/verlanto-station create-demo >/dev/null

status=0
for class in AC_PLANT01_TLG_Fast AC_PLANT01_TLG_Slow; do
  for format in csv long xlsx hourly; do
    file=$class.$format
    set -- --demo-station --quiet --class "$class" --format "$format" \
      --begin 2000-01-01 --end 2099-12-31
    # The aggregation too: hourly time-weighted means, as a report asks for them.
    [ "$format" = hourly ] && set -- --demo-station --quiet --class "$class" --format csv \
      --begin 2000-01-01 --end 2099-12-31 --every 1h --aggregate avg-interpolated
    VERLANTO_STATIONS="$work/stations" LC_ALL=de_DE.UTF-8 \
      build/tools/verlanto-export "$@" --output "$work/linux/$file"
    # Once more where Wine's server went away under the program (it ends a few seconds
    # after its last program, and one started just then can find it ending: "wine client
    # error: recvmsg: Connection reset by peer"); never for the program's own failure.
    tries=0
    while ! VERLANTO_STATIONS=$(winpath "$work/stations") LC_ALL=de_DE.UTF-8 \
        timeout 600 "$wine" "$exe_dir/verlanto-export.exe" "$@" \
        --output "$(winpath "$work/windows/$file")" 2>"$work/stderr"; do
      cat "$work/stderr" >&2
      tries=$((tries + 1))
      if [ "$tries" -lt 2 ] && grep -q '^wine client error' "$work/stderr"; then
        echo "again $file: Wine's server went away" >&2
        continue
      fi
      echo "FAIL $file: verlanto-export.exe failed" >&2
      status=1
      continue 2
    done
    cat "$work/stderr" >&2
    if [ "$format" = xlsx ]; then
      mkdir -p "$work/linux/$class.parts" "$work/windows/$class.parts"
      (cd "$work/linux/$class.parts" && unzip -qo "../$file")
      (cd "$work/windows/$class.parts" && unzip -qo "../$file")
      if diff -r "$work/linux/$class.parts/xl/worksheets" "$work/windows/$class.parts/xl/worksheets" >&2; then
        echo "same $file sheet XML ($(cat "$work/linux/$class.parts"/xl/worksheets/*.xml | wc -c) bytes)"
      else
        echo "FAIL $file: the sheets' XML differs" >&2
        status=1
      fi
      diff -rq -x core.xml "$work/linux/$class.parts" "$work/windows/$class.parts" >&2 ||
        echo "  (other parts of $file differ, shown above)" >&2
    elif cmp "$work/linux/$file" "$work/windows/$file" >&2; then
      echo "same $file ($(wc -c <"$work/linux/$file") bytes)"
    else
      echo "FAIL $file differs" >&2
      status=1
    fi
  done
done
timeout 60 "$wineserver" -w || "$wineserver" -k 2>/dev/null || true
exit $status
