#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz/, runs each target over its seed
# corpus, and then fuzzes it for a bounded time:
#   scripts/fuzz.sh [--seed N] [seconds per target, default 20] [target ...]
#
# First the regression run: every input in fuzz/corpus/<target>/ once, as stored. An
# input there that fails is a fault that was mended and came back.
#
# Then the fuzzing. By hand (no --seed) libFuzzer picks a random seed, starts from the seed
# corpus and what earlier runs found (build-fuzz/corpus/<target>/, kept between runs),
# and writes what it finds there. With --seed N (CI) the run is the same on every machine
# as far as its time reaches: that seed, the seed corpus alone, the inputs it finds
# written into build-fuzz/seeded/<target>/, emptied first.
#
# A failing input is saved in build-fuzz/artifacts/ and the seed is reported; run it again
# with build-fuzz/fuzz/fuzz_<target> <file>. Once the fault is mended, copy the input into
# fuzz/corpus/<target>/ with the fix, so that every later run checks it first. The seed
# corpus is never written by this script.
set -e
cd "$(dirname "$0")/.."
seed=""
if [ "$1" = "--seed" ]; then
    case $2 in
        '' | *[!0-9]*)
            echo "usage: scripts/fuzz.sh [--seed N] [seconds] [target ...]" >&2
            exit 2
            ;;
    esac
    seed=$2
    shift 2
fi
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-"station_request station_clause connection_strings class_names tag_requests value_text date_time aggregate_runs"}
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DVERLANTO_FUZZ=ON -DVERLANTO_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target fuzzers

max_len() {
    case $1 in
        value_text) echo 64 ;;
        date_time) echo 128 ;;
        class_names) echo 256 ;;
        *) echo 1024 ;;
    esac
}

mkdir -p build-fuzz/logs build-fuzz/artifacts
failed=""
summary=""
report() {
    echo "$1"
    summary="$summary$1
"
}
for target in $targets; do
    program="build-fuzz/fuzz/fuzz_$target"
    seeds="fuzz/corpus/$target"

    # The regression run: each stored input alone, whatever its length.
    log="build-fuzz/logs/$target-corpus.log"
    status=0
    inputs=$(find "$seeds" -type f | sort)
    count=$(printf '%s\n' "$inputs" | grep -c . || true)
    # shellcheck disable=SC2086 # the names come from find and hold no blanks
    [ "$count" -eq 0 ] || "$program" $inputs >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        report "$target: FAULT on an input of $seeds (exit $status), see $log"
        failed="$failed $target"
        grep -B2 -A8 -E "PROPERTY VIOLATED|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error" \
            "$log" | head -n 30 >&2 || true
        continue
    fi

    # The fuzzing.
    if [ -n "$seed" ]; then
        found="build-fuzz/seeded/$target"
        rm -rf "$found"
        seeding="-seed=$seed"
    else
        found="build-fuzz/corpus/$target"
        seeding=""
    fi
    mkdir -p "$found"
    log="build-fuzz/logs/$target.log"
    status=0
    # shellcheck disable=SC2086 # $seeding is one option or none
    "$program" $seeding -max_total_time="$seconds" -max_len="$(max_len "$target")" \
        -timeout=10 -use_value_profile=1 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" \
        "$found" "$seeds" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    used=$(sed -n 's/^INFO: Seed: *//p' "$log" | head -n 1)
    if [ "$status" -eq 0 ]; then
        report "$target: $count stored inputs, then ${runs:-?} inputs in ${seconds} s (seed ${used:-?}), no fault"
    else
        report "$target: $count stored inputs, then FAULT after ${runs:-?} inputs (seed ${used:-?}, exit $status), see $log"
        failed="$failed $target"
        grep -A8 -E "PROPERTY VIOLATED|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error" \
            "$log" | head -n 30 >&2 || true
    fi
done
printf '%s' "$summary" >build-fuzz/logs/summary.txt
if [ -n "$failed" ]; then
    echo "Fuzzing found faults in:$failed" >&2
    exit 1
fi
