#!/bin/sh
# Builds everything but the benchmarks with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs every test under them. Any report
# fails the run: the first error stops the test program with a stack trace.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
launcher=""
if command -v ccache >/dev/null 2>&1; then launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; fi
# -O1 keeps stack traces exact and the build quick; the checks see the same code paths.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DVERLANTO_SANITIZE=ON -DVERLANTO_BENCH=OFF $launcher >/dev/null
cmake --build build-asan -j2
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:print_summary=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1"
# No suppressions: the suite leaks nothing of its own.
export LSAN_OPTIONS="print_suppressions=0:report_objects=1"
# A test that hangs fails after five minutes instead of holding CI.
QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j2 --timeout 300 "$@"
