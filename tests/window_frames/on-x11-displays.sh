#!/bin/sh
# Runs a test program twice on an X display of its own: without a window manager, then
# with openbox managing its windows (window sizes and places depend on the window
# manager's frames). The program learns which from VERLANTO_TEST_WINDOW_MANAGER. Listing the tests
# needs no display.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac

dir=$(mktemp -d)
server=""
wm=""
stop() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    wm=""
    server=""
}
trap 'stop; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM

# Waits up to ten seconds for a file to have content.
await() {
    for _ in $(seq 200); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# These displays have no session bus. Without an address libdbus would try to start one
# for the display (autolaunch), and what that attempt keeps is reported as a leak
# under LeakSanitizer.
DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus"
export DBUS_SESSION_BUS_ADDRESS

status=0
for manager in none openbox; do
    rm -f "$dir/display" "$dir/ready"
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
    if [ "$manager" = openbox ]; then
        # openbox runs the startup command once it manages the screen.
        openbox --sm-disable --startup "sh -c 'echo up > $dir/ready'" >"$dir/wm.log" 2>&1 &
        wm=$!
        if ! await "$dir/ready"; then
            echo "openbox did not start:" >&2
            cat "$dir/wm.log" >&2
            exit 1
        fi
    fi
    if [ "$manager" = none ]; then echo "--- without a window manager"; else echo "--- under $manager"; fi
    VERLANTO_TEST_WINDOW_MANAGER=$manager QT_QPA_PLATFORM=xcb "$@" || status=1
    stop
done
exit $status
