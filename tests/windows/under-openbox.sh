#!/bin/sh
# Runs a test program on an X display of its own, with openbox managing its windows:
# window sizes and positions are only known under a window manager's frames.
# Listing the tests needs no display.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac

dir=$(mktemp -d)
server=""
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Waits up to ten seconds for a file to have content.
await() {
    for _ in $(seq 200); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# The server picks a free display itself, so that runs side by side never collide.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/server.log" &
server=$!
if ! await "$dir/display"; then
    echo "Xvfb did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
fi
DISPLAY=":$(cat "$dir/display")"
export DISPLAY

# openbox runs the startup command once it manages the screen.
openbox --sm-disable --startup "sh -c 'echo up > $dir/ready'" >"$dir/openbox.log" 2>&1 &
wm=$!
if ! await "$dir/ready"; then
    echo "openbox did not start:" >&2
    cat "$dir/openbox.log" >&2
    exit 1
fi

QT_QPA_PLATFORM=xcb "$@"
