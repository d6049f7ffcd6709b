#!/bin/sh
# Formats the C++ sources with the committed .clang-format:
#   scripts/format.sh           rewrites every file that drifts from it
#   scripts/format.sh --check   lists the drifting files and fails, changing nothing
# The files are those git knows or would add (ignored ones, such as build*/, are left out).
set -e
cd "$(dirname "$0")/.."
files=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
if [ "$1" = "--check" ]; then
    drifting=""
    for file in $files; do
        [ -f "$file" ] || continue
        clang-format --style=file "$file" | cmp -s - "$file" || drifting="$drifting $file"
    done
    if [ -n "$drifting" ]; then
        echo "These files drift from .clang-format:" >&2
        for file in $drifting; do echo "  $file" >&2; done
        echo "Fix them with: scripts/format.sh" >&2
        exit 1
    fi
    exit 0
fi
for file in $files; do
    [ -f "$file" ] && clang-format --style=file -i "$file"
done
