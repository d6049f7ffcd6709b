#!/bin/bash
# Stops verlanto-export at random moments and checks what it leaves behind.
#
#   scripts/soak-stops.sh [RUNS] [BUILD_DIR]      (default: 200 runs, build/)
#
# Each run exports a class of a fresh demo station (CSV or workbook, to a file or to
# standard output) and is stopped after a random delay by SIGTERM, SIGINT, SIGHUP or
# SIGKILL, or by a reader that closes the pipe after 1000 bytes. After every run:
#  - the target is either absent or complete (a run stopped after its rename may leave a
#    complete file; never a short or empty one under the target's name);
#  - $TMPDIR (a private, empty folder) is empty.
# The hidden temporary files that SIGKILL leaves are counted; a final run to each target
# must remove them. Exits 0 when every check passed, 1 otherwise.
set -u
runs=${1:-200}
build=${2:-build}
cd "$(dirname "$0")/.."
export_tool=$(realpath "$build/tools/verlanto-export")
station_tool=$(realpath "$build/tools/verlanto-station")
[ -x "$export_tool" ] && [ -x "$station_tool" ] || {
    echo "build verlanto-export and verlanto-station first (cmake --build $build)" >&2
    exit 2
}

work=$(mktemp -d "${TMPDIR:-/tmp}/verlanto-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT
export VERLANTO_STATIONS=$work/stations
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR" "$work/out"
"$station_tool" create-demo >/dev/null || exit 2

# A fixed window of the demo's data (yesterday, twelve hours), so that every complete
# file of a format holds the same data.
day=$(date -u -d yesterday +%F)
request="TAG:R,1,$day 00:00:00,$day 12:00:00"
class=AC_PLANT01_TLG_Fast

# The complete files, made once without a stop.
"$export_tool" --class "$class" --request "$request" --quiet --output "$work/reference.csv" ||
    exit 2
"$export_tool" --class "$class" --request "$request" --quiet --format xlsx \
    --output "$work/reference.xlsx" || exit 2
csv_duration=$( { /usr/bin/time -f %e "$export_tool" --class "$class" --request "$request" \
    --quiet --output /dev/null; } 2>&1 )
xlsx_duration=$( { /usr/bin/time -f %e "$export_tool" --class "$class" --request "$request" \
    --quiet --format xlsx --output /dev/null; } 2>&1 )

# Whether a workbook is whole: every part of the archive reads back with its checksum.
workbook_whole() {
    /usr/bin/python3 - "$1" <<'EOF'
import sys, zipfile
try:
    with zipfile.ZipFile(sys.argv[1]) as book:
        sys.exit(0 if book.testzip() is None and "xl/worksheets/sheet1.xml" in book.namelist() else 1)
except Exception:
    sys.exit(1)
EOF
}

failures=0  # checks that failed
failed_runs=0
killed_parts=0
declare -A stops=()
for ((run = 1; run <= runs; ++run)); do
    format=$([ $((RANDOM % 2)) -eq 0 ] && echo csv || echo xlsx)
    duration=$([ "$format" = csv ] && echo "$csv_duration" || echo "$xlsx_duration")
    # A moment within the run's usual time and a little past it (after the rename).
    delay=$(awk -v d="$duration" -v r=$RANDOM 'BEGIN { printf "%.3f", d * 1.1 * r / 32767 }')
    case $((RANDOM % 5)) in
        0) stop=TERM ;;
        1) stop=INT ;;
        2) stop=HUP ;;
        3) stop=KILL ;;
        4) stop=PIPE ;;
    esac
    stops[$stop]=$((${stops[$stop]:-0} + 1))
    failures_before=$failures
    target=$work/out/export.$format
    rm -f "$target"
    if [ "$stop" = PIPE ]; then
        "$export_tool" --class "$class" --request "$request" --quiet --format "$format" \
            --output - | head -c 1000 >/dev/null
    else
        "$export_tool" --class "$class" --request "$request" --quiet --format "$format" \
            --output "$target" &
        pid=$!
        sleep "$delay"
        kill -s "$stop" "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    if [ -e "$target" ]; then
        if [ "$format" = csv ]; then
            cmp -s "$target" "$work/reference.csv" || {
                echo "run $run ($format, $stop after ${delay}s): $target is not complete" >&2
                failures=$((failures + 1))
            }
        elif ! workbook_whole "$target"; then
            echo "run $run ($format, $stop after ${delay}s): $target is not a whole workbook" >&2
            failures=$((failures + 1))
        fi
    fi
    if [ -n "$(ls -A "$TMPDIR")" ]; then
        echo "run $run ($format, $stop after ${delay}s): left in \$TMPDIR: $(ls -A "$TMPDIR")" >&2
        failures=$((failures + 1))
        rm -rf "${TMPDIR:?}"/* "${TMPDIR:?}"/.[!.]* 2>/dev/null
    fi
    if [ "$stop" != PIPE ]; then
        # This run's own hidden file: gone, but after SIGKILL, which no process can catch.
        parts=$(find "$work/out" -name ".export.$format.$pid-*.part" | wc -l)
        if [ "$parts" -gt 0 ] && [ "$stop" != KILL ]; then
            echo "run $run ($format, $stop after ${delay}s): its temporary file was left" >&2
            failures=$((failures + 1))
        fi
        [ "$stop" = KILL ] && killed_parts=$((killed_parts + parts))
    fi
    [ "$failures" -gt "$failures_before" ] && failed_runs=$((failed_runs + 1))
done

# The next run to each target removes what the killed runs left.
for format in csv xlsx; do
    "$export_tool" --class "$class" --request "$request" --quiet --format "$format" \
        --output "$work/out/export.$format" || failures=$((failures + 1))
done
left=$(find "$work/out" -name '.*.part' | wc -l)
if [ "$left" -gt 0 ]; then
    echo "after the final runs, temporary files are left: $(ls -A "$work/out")" >&2
    failures=$((failures + 1))
fi

summary=""
for stop in TERM INT HUP KILL PIPE; do summary="$summary $stop ${stops[$stop]:-0}"; done
echo "runs $runs (stops:$summary); one run takes ${csv_duration}s (csv), ${xlsx_duration}s (xlsx)"
echo "temporary files left by SIGKILL and then removed by a later run: $killed_parts"
[ "$failures" -gt 0 ] && echo "checks that failed: $failures"
echo "$((runs - failed_runs)) passed, $failed_runs failed"
[ "$failures" -eq 0 ]
