#!/bin/sh
# Takes the pictures of the README's "First steps" into docs/: the program on a demo
# station of its own, on an X display of its own (Xvfb, openbox), driven by xdotool as a
# newcomer drives it: pick AC_PLANT01_TLG_Fast, Connect, View All (Fast), right-click
# the grid, Plot all columns, Export to CSV.
#   scripts/screenshots.sh
# Builds the program when needed. The station and the exported file live in a temporary
# folder, removed at the end; the station's clock is fixed, so every run shows the same
# values (the request box's end, tomorrow, follows the machine's clock).
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target verlanto verlanto-station

. scripts/x-display.sh
dir=$(mktemp -d)
server=""
wm=""
program=""
stop() {
    [ -n "$program" ] && end "$program"
    [ -n "$wm" ] && end "$wm"
    [ -n "$server" ] && end "$server"
    program=""
    wm=""
    server=""
}
trap 'stop; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "screenshots: $*" >&2
    [ -s "$dir/program.log" ] && sed 's/^/  program: /' "$dir/program.log" >&2
    exit 1
}

# The window whose title is exactly $1, once it is shown (up to ten seconds).
window() {
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    fail "no window \"$1\" came up"
}

# Clicks a point of a window, in the window's own coordinates.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"
    sleep 0.5
}

# The window manager's frame around a window: its ancestor just below the root.
frame() {
    root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
    w=$(printf '0x%x' "$1")
    while :; do
        parent=$(xwininfo -tree -id "$w" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
        if [ -z "$parent" ] || [ "$parent" = "$root" ]; then break; fi
        w=$parent
    done
    echo "$w"
}

# The absolute place of a window: "x y width height".
place() {
    geometry=$(xwininfo -id "$1")
    echo "$geometry" | sed -n 's/^ *Absolute upper-left X: *//p; s/^ *Absolute upper-left Y: *//p;
        s/^ *Width: *//p; s/^ *Height: *//p' | tr '\n' ' '
}

# A window with its frame, and the windows named after it (a menu) over it. The screen
# is taken whole and each window's own picture put in its place: dialogs and menus
# are not always drawn on the screen's picture of this display.
shoot() {
    out=$1
    first=$2
    shift
    sleep 1
    xwd -silent -root | xwdtopnm 2>/dev/null >"$dir/screen.pnm"
    for w in "$@"; do
        set -- $(place "$w")
        xwd -silent -id "$w" | xwdtopnm 2>/dev/null >"$dir/window.pnm"
        pnmpaste -replace "$dir/window.pnm" "$1" "$2" "$dir/screen.pnm" >"$dir/pasted.pnm"
        mv "$dir/pasted.pnm" "$dir/screen.pnm"
    done
    set -- $(place "$(frame "$first")")
    x=$1 y=$2 w=$3 h=$4
    # What lies off the screen is not shown.
    [ "$x" -ge 0 ] || { w=$((w + x)); x=0; }
    [ "$y" -ge 0 ] || { h=$((h + y)); y=0; }
    [ $((x + w)) -le "$screen_width" ] || w=$((screen_width - x))
    [ $((y + h)) -le "$screen_height" ] || h=$((screen_height - y))
    pamcut -left "$x" -top "$y" -width "$w" -height "$h" "$dir/screen.pnm" | pnmtopng >"$out.part"
    mv "$out.part" "$out"
    echo "wrote $out"
}

# The demo station, as it stood at a fixed moment.
VERLANTO_STATIONS="$dir/stations"
VERLANTO_STATION_NOW="2024-03-14 12:00:00"
export VERLANTO_STATIONS VERLANTO_STATION_NOW
build/tools/verlanto-station create-demo >/dev/null

# No session bus on this display; without an address libdbus would try to start one.
DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus"
XDG_RUNTIME_DIR="$dir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
HOME="$dir/home"
mkdir "$HOME"
LC_ALL=C.UTF-8
export DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR HOME LC_ALL
unset LANG LANGUAGE

screen_width=1600
screen_height=1000
start_display "$dir" "$screen_width" "$screen_height"

# Started in the empty home folder, where the save dialog opens.
(cd "$HOME" && exec env QT_QPA_PLATFORM=xcb "$OLDPWD/build/app/verlanto") >"$dir/program.log" 2>&1 &
program=$!
mkdir -p docs

# The main window lists the classes with the runtime database's name chosen; the two
# entries after it are the demo's classes, Fast first.
main=$(window Verlanto)
click "$main" 150 186
xdotool key --window "$main" Down
sleep 0.5
shoot docs/first-steps-main-window.png "$main"

# Connect: the viewer on the class.
click "$main" 294 228
viewer=$(window AC_PLANT01_TLG_Fast)
click "$viewer" 326 59
sleep 2
shoot docs/first-steps-viewer.png "$viewer"

# The grid's menu.
click "$viewer" 320 300 3
menu=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | grep -vx "$viewer" | head -n 1)
[ -n "$menu" ] || fail "no menu came up on the grid"
shoot docs/first-steps-grid-menu.png "$viewer" "$menu"

# Plot all columns: the second entry.
xdotool key Down Down Return
trend=$(window "Trend - AC_PLANT01_TLG_Fast")
sleep 1
shoot docs/first-steps-trend.png "$trend"

# Export to CSV, into the home folder.
xdotool windowactivate --sync "$viewer"
click "$viewer" 550 59
save=$(window "Export the data")
xdotool type --delay 20 AC_PLANT01_TLG_Fast.csv
sleep 0.5
shoot docs/first-steps-export.png "$save"
xdotool key Return
# Done when the dialog and the progress window are gone and the file stays as it is.
csv="$HOME/AC_PLANT01_TLG_Fast.csv"
size=""
for _ in $(seq 120); do
    sleep 1
    visible=$(xdotool search --onlyvisible --name "^(Export the data|Extracting the Data)\$" 2>/dev/null || true)
    now=$(stat -c %s "$csv" 2>/dev/null || true)
    [ -z "$visible" ] && [ -n "$now" ] && [ "$now" = "$size" ] && break
    size=$now
done
[ -s "$csv" ] || fail "Export to CSV wrote no file"
echo "Export to CSV wrote $(($(wc -l <"$csv") - 1)) rows"
