#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz/ and gives each a bounded run:
#   scripts/fuzz.sh [seconds per target, default 20] [target ...]
# Each run starts from the seed corpus in fuzz/corpus/<target>/ (never written to) and
# keeps what it finds in build-fuzz/corpus/<target>/; a failing input is saved in
# build-fuzz/artifacts/. The script reports how many inputs each target ran and fails
# when any target found a fault.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-"station_request station_clause connection_strings class_names tag_requests value_text date_time"}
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
for target in $targets; do
    mkdir -p "build-fuzz/corpus/$target"
    log="build-fuzz/logs/$target.log"
    status=0
    build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len="$(max_len "$target")" \
        -timeout=10 -use_value_profile=1 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" \
        "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        line="$target: ${runs:-?} inputs in ${seconds} s, no fault"
    else
        line="$target: FAULT after ${runs:-?} inputs (exit $status), see $log"
        failed="$failed $target"
        grep -A8 -E "PROPERTY VIOLATED|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error" \
            "$log" | head -n 30 >&2 || true
    fi
    echo "$line"
    summary="$summary$line
"
done
printf '%s' "$summary" >build-fuzz/logs/summary.txt
if [ -n "$failed" ]; then
    echo "Fuzzing found faults in:$failed" >&2
    exit 1
fi
