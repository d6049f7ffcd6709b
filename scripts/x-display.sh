# Sourced by the scripts that drive a program through its windows (scripts/screenshots.sh,
# scripts/windows-gui.sh): an X display of their own, and ending the processes they start.
# The sourcing script defines fail MESSAGE and sets server="" wm="" before use.

# Ends a process of ours: asked first, then made to.
end() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Waits for a file to have content, up to $2 seconds (default 10).
await() {
  for _ in $(seq "$((${2:-10} * 20))"); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# Starts Xvfb (WIDTH x HEIGHT, its files in FOLDER) and openbox on it, and exports DISPLAY;
# sets server and wm to their process numbers.
start_display() {
  Xvfb -displayfd 3 -screen 0 "${2}x${3}x24" -extension Composite -nolisten tcp \
    3>"$1/display" 2>"$1/server.log" &
  server=$!
  await "$1/display" || fail "Xvfb did not start: $(cat "$1/server.log")"
  DISPLAY=":$(cat "$1/display")"
  export DISPLAY
  openbox --sm-disable --startup "sh -c 'echo up > $1/wm-ready'" >"$1/wm.log" 2>&1 &
  wm=$!
  await "$1/wm-ready" || fail "openbox did not start: $(cat "$1/wm.log")"
}
