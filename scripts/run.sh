#!/bin/sh
# Builds the program, creates the demo station if there is none, and starts it.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target verlanto verlanto-station
build/tools/verlanto-station create-demo
exec build/app/verlanto "$@"
