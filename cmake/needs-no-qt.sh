#!/bin/sh
# Fails when one of the given programs needs a Qt library at run time: the headless
# tools run where Qt is not installed.
status=0
for program in "$@"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    if [ -z "$needed" ]; then
        echo "$program: readelf lists no shared library it needs" >&2
        exit 1
    fi
    qt=$(printf '%s\n' "$needed" | grep '^libQt')
    if [ -n "$qt" ]; then
        echo "$program needs" $qt >&2
        status=1
    fi
done
exit $status
