#!/bin/sh
# Runs the packed Windows program (verlanto.exe) under Wine on an X display of its own
# (Xvfb, openbox) and drives it through its windows as a user does, beside the Linux
# program driven the same way, both on one demo station the Linux tool wrote, under the
# same regional settings (de_DE: dd.MM.yyyy, HH:mm:ss, a decimal comma):
#   the main window: Tab to the list of classes, Down to AC_PLANT01_TLG_Fast, Connect;
#   the viewer: "View All (Fast)", then "Export to CSV" into a file typed in the save dialog;
#   the grid's menu: "Plot all columns"; in the trend "Statistics", the pane's "Copy", and
#   "Save Image..." into a PNG file;
#   Windows only: "Export to Excel", answered by the recording automation server of the
#   Windows tests, registered in the fresh Wine prefix as Excel.Application.
# Checks that the two CSV files are equal byte for byte, that the statistics the pane
# copied (every line's first, last, minimum, maximum, means, deviation and counts over the
# whole table) are equal as text, that each trend picture is a PNG, and that Excel was
# given the grid's rows. Screenshots of each step are kept in build-windows/gui/.
#   scripts/windows-gui.sh [folder of the packed program]
# The folder defaults to the one scripts/windows-package.sh lays out. Exits non-zero on the
# first step that fails, naming it.
set -e
cd "$(dirname "$0")/.."
root=$PWD
version=$(sed -n 's/^project(Verlanto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$(cd "${1:-build-windows/verlanto-$version-windows-x64}" 2>/dev/null && pwd) ||
  { echo "No packed program: run scripts/windows-package.sh first" >&2; exit 1; }
[ -f "$stage/verlanto.exe" ] || { echo "No verlanto.exe in $stage" >&2; exit 1; }

scripts/deps.sh wine64 xvfb xauth openbox xdotool x11-apps netpbm xclip locales-all \
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target verlanto verlanto-station >/dev/null
# The automation server that stands in for Excel, from the Windows tests' build.
cmake -S . -B build-windows/build -G Ninja --toolchain cmake/mingw-w64.cmake \
  -DVERLANTO_WINDOWS_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-windows/build --target verlanto_excel_test_server >/dev/null
excel_server=$(find "$root/build-windows/build" -name 'libverlanto_excel_test_server.dll' -o \
  -name 'verlanto_excel_test_server.dll' | head -n 1)
[ -n "$excel_server" ] || { echo "The test automation server was not built" >&2; exit 1; }

work=$root/build-windows/gui
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
winpath() { echo "Z:$1" | tr / '\\'; }

. scripts/x-display.sh
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
server=""
wm=""
program=""
stop() {
  [ -n "$program" ] && end "$program"
  "$wineserver" -k 2>/dev/null || true
  [ -n "$wm" ] && end "$wm"
  [ -n "$server" ] && end "$server"
  program="" wm="" server=""
}
trap 'stop' EXIT
trap 'exit 1' INT TERM HUP

step=""
fail() {
  echo "windows-gui: $side: $step: $*" >&2
  [ -s "$work/$side/program.log" ] && tail -n 20 "$work/$side/program.log" | sed 's/^/  program: /' >&2
  shoot "$work/$side/failed.png"
  # A message box on the screen says why: its text, as Ctrl+C copies it from a Windows one.
  for box in $(xdotool search --onlyvisible --name "^Verlanto\$" 2>/dev/null); do
    [ "$box" = "${main:-}" ] && continue
    xdotool windowactivate --sync "$box" >/dev/null 2>&1 && xdotool key ctrl+c && sleep 0.5 &&
      xclip -o -selection clipboard 2>/dev/null | sed 's/^/  message: /' >&2 || true
  done
  exit 1
}
# The window whose title is exactly $1, once shown (up to $2 seconds, default 30).
window() {
  for _ in $(seq "$((${2:-30} * 10))"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  fail "no window \"$1\" came up"
}
# Keys and clicks go through the X server's test extension to the active window, as a
# user's would: Wine takes no synthetic events.
activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; sleep 0.3; }
keys() { xdotool key --delay 80 "$@"; sleep 0.5; }
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.5; }
shoot() { xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$1" 2>/dev/null || true; }
# Waits until a file exists and keeps its size for two seconds (up to $2 seconds).
settled() {
  size=""
  for _ in $(seq "${2:-120}"); do
    sleep 1
    now=$(stat -c %s "$1" 2>/dev/null || true)
    [ -n "$now" ] && [ "$now" = "$size" ] && return 0
    size=$now
  done
  return 1
}

# The demo station, as it stood at a fixed moment, written once by the Linux tool.
export VERLANTO_STATION_NOW="2024-03-14 12:00:00"
VERLANTO_STATIONS="$work/stations" build/tools/verlanto-station create-demo >/dev/null

# The X display, its window manager, and nothing of the desktop session around it.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export LC_ALL=de_DE.UTF-8
unset LANG LANGUAGE
side=setup
start_display "$work" 1600 1000

# A fresh Wine prefix with the user's regional settings as the C library's de_DE has them,
# and the recording automation server registered as Excel.Application.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
step="creating the Wine prefix"
timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
intl='HKCU\Control Panel\International'
for setting in "sShortDate dd.MM.yyyy" "sTimeFormat HH:mm:ss" "sDate ." "sTime :" "sDecimal ,"; do
  set -- $setting
  "$wine" reg add "$intl" /v "$1" /d "$2" /f >/dev/null 2>&1
done
clsid='{00024500-0000-0000-C000-000000000046}'
classes='HKCR'  # Wine's class root is the machine's; a user's own classes are not merged in
"$wine" reg add "$classes\\Excel.Application\\CLSID" /ve /d "$clsid" /f >/dev/null 2>&1
"$wine" reg add "$classes\\CLSID\\$clsid\\InprocServer32" /ve /d "$(winpath "$excel_server")" /f >/dev/null 2>&1
"$wine" reg add "$classes\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null 2>&1
timeout 60 "$wineserver" -w || true

# Drives one program through the steps above; $1: linux or windows, $2: how long the
# longer steps may take, in seconds.
drive() {
  side=$1
  patience=$2
  out=$work/$side
  if [ "$side" = linux ]; then
    (cd "$out" && exec env VERLANTO_STATIONS="$work/stations" QT_QPA_PLATFORM=xcb \
      "$root/build/app/verlanto") >"$out/program.log" 2>&1 &
    path() { echo "$1"; }
  else
    (cd "$out" && exec env VERLANTO_STATIONS="$(winpath "$work/stations")" \
      VERLANTO_EXCEL_LOG="$(winpath "$out/excel.log")" \
      "$wine" "$stage/verlanto.exe" --demo-station) >"$out/program.log" 2>&1 &
    path() { winpath "$1"; }
  fi
  program=$!

  step="the main window"
  main=$(window Verlanto "$patience")
  activate "$main"
  sleep 1
  shoot "$out/1-main.png"
  step="Connect on AC_PLANT01_TLG_Fast"
  keys Tab Down Tab space
  viewer=$(window AC_PLANT01_TLG_Fast "$patience")
  activate "$viewer"

  step="View All (Fast)"
  click "$viewer" 326 59
  sleep "$((patience / 3))"
  shoot "$out/2-viewer.png"

  step="Export to CSV"
  activate "$viewer"
  click "$viewer" 550 59
  window "Export the data" "$patience" >/dev/null
  sleep 1
  xdotool type --delay 30 "$(path "$out/fast.csv")"
  keys Return
  settled "$out/fast.csv" "$patience" || fail "no file was written"
  sleep 2

  step="Plot all columns"
  activate "$viewer"
  click "$viewer" 320 300 3
  keys Down Down Return
  trend=$(window "Trend - AC_PLANT01_TLG_Fast" "$patience")
  activate "$trend"
  sleep 2
  step="the statistics pane and its Copy"
  keys alt+t
  sleep 2
  keys alt+y
  sleep 1
  xclip -o -selection clipboard >"$out/statistics.txt" 2>/dev/null || true
  [ -s "$out/statistics.txt" ] || fail "the pane's Copy put no text on the clipboard"
  shoot "$out/3-trend.png"
  step="Save Image..."
  keys alt+s
  window "Save Image" "$patience" >/dev/null
  sleep 1
  xdotool type --delay 30 "$(path "$out/trend.png")"
  keys Return
  settled "$out/trend.png" 30 || fail "no picture was written"
  [ "$(head -c 8 "$out/trend.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the picture is not a PNG file"

  # The trend is closed, as a user closes it to reach the viewer's buttons again.
  step="closing the trend"
  activate "$trend"
  keys alt+F4
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^Trend - AC_PLANT01_TLG_Fast\$" >/dev/null 2>&1 || break
    sleep 0.1
  done

  if [ "$side" = windows ]; then
    step="Export to Excel"
    activate "$viewer"
    click "$viewer" 438 59
    settled "$out/excel.log" "$patience" || fail "Excel was not called"
    sleep 3
    shoot "$out/4-excel.png"
  fi
  end "$program"
  program=""
  "$wineserver" -k 2>/dev/null || true
}

drive linux 20
drive windows 90

side=compare
status=0
if cmp "$work/linux/fast.csv" "$work/windows/fast.csv" >&2; then
  echo "same Export to CSV ($(wc -l <"$work/linux/fast.csv") lines, $(wc -c <"$work/linux/fast.csv") bytes)"
else
  echo "FAIL: Export to CSV differs" >&2
  status=1
fi
if diff "$work/linux/statistics.txt" "$work/windows/statistics.txt" >&2; then
  echo "same statistics of $(($(wc -l <"$work/linux/statistics.txt") - 1)) lines over the whole table"
else
  echo "FAIL: the trend's statistics differ" >&2
  status=1
fi
rows=$(($(wc -l <"$work/linux/fast.csv") - 1))
if grep -q '\.Value(' "$work/windows/excel.log"; then
  echo "Excel was driven: $(grep -c '\.Value(' "$work/windows/excel.log") values written in $(wc -l <"$work/windows/excel.log") calls (the grid has $rows rows)"
else
  echo "FAIL: Excel was given no values: $(head -n 5 "$work/windows/excel.log")" >&2
  status=1
fi
exit $status
