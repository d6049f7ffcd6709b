#!/bin/sh
# Exports the live class of the demo station again and again while a logger (the sqlite3
# shell, another process) commits a step of every tag into its newest segment every 10 ms,
# in rollback and in write-ahead-log mode. Every export must succeed and line up: no
# error, no warning of tags whose rows did not line up (a line mixing two states of the
# file), and every tag present on the last line.
#   scripts/soak-live.sh [EXPORTS] [MODE...]     (default: 200 DELETE WAL)
# Uses build/tools/verlanto-export and verlanto-station ($BUILD overrides build/).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
exports=${1:-200}
[ $# -gt 0 ] && shift
modes=${*:-DELETE WAL}
class=AC_PLANT01_TLG_Fast
for tool in verlanto-export verlanto-station; do
    [ -x "$build/tools/$tool" ] || { echo "soak-live: build $build/tools/$tool first" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "soak-live: the sqlite3 shell is missing" >&2; exit 2; }

work=$(mktemp -d)
logger=""
cleanup() {
    [ -n "$logger" ] && kill -TERM "-$logger" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

failures=0
for mode in $modes; do
    root="$work/$mode"
    mkdir -p "$root"
    export VERLANTO_STATIONS="$root"
    "$build/tools/verlanto-station" create-demo >/dev/null
    segment=$(sqlite3 "$root/WINCC/master.db" \
        "SELECT name FROM sysdatabases WHERE name LIKE '${class}%' ORDER BY rowid DESC LIMIT 1")
    file="$root/WINCC/$segment.db"
    sqlite3 "$file" "PRAGMA journal_mode=$mode" >/dev/null
    step="BEGIN; INSERT INTO ArchiveData SELECT ValueID, (SELECT max(TimeStamp) FROM ArchiveData \
WHERE ValueID = (SELECT min(ValueID) FROM Archive)) + 5.0 / 86400, ValueID * 1.5, 0, 0 FROM Archive; COMMIT;"
    # A process group of its own, so that the loop and the shell end together.
    setsid sh -c "while :; do echo '$step'; sleep 0.01; done | \
        sqlite3 -bail -cmd '.timeout 60000' '$file' >/dev/null 2>'$work/logger.err'" &
    logger=$!
    before=$(sqlite3 -cmd '.timeout 60000' "$file" "SELECT count(*) FROM ArchiveData")
    modeFailures=0
    n=1
    while [ "$n" -le "$exports" ]; do
        out="$work/export.csv"
        if ! "$build/tools/verlanto-export" --class "$class" --begin -2h --quiet \
            --output "$out" 2>"$work/export.err"; then
            echo "$mode export $n failed: $(cat "$work/export.err")" >&2
            modeFailures=$((modeFailures + 1))
        elif [ -s "$work/export.err" ]; then
            echo "$mode export $n mixed states: $(head -c 400 "$work/export.err")" >&2
            modeFailures=$((modeFailures + 1))
        elif tail -n 1 "$out" | grep -Eq ',(,|$)'; then
            echo "$mode export $n: a tag is missing on the last line" >&2
            modeFailures=$((modeFailures + 1))
        fi
        n=$((n + 1))
    done
    if ! kill -0 "$logger" 2>/dev/null; then
        echo "$mode: the logger stopped: $(cat "$work/logger.err")" >&2
        modeFailures=$((modeFailures + 1))
    fi
    kill -TERM "-$logger" 2>/dev/null || true
    wait "$logger" 2>/dev/null || true
    logger=""
    after=$(sqlite3 -cmd '.timeout 60000' "$file" "SELECT count(*) FROM ArchiveData")
    echo "$mode: $exports exports, $modeFailures failed; the logger added $((after - before)) rows"
    failures=$((failures + modeFailures))
done
[ "$failures" -eq 0 ]
