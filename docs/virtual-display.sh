# Sourced by the screenshot scripts: starts an Xvfb on a display number no other server holds
# (it writes it to fd 3) and, where there is one, openbox, which only draws the title bars.
# Needs $tmp for the display number; adds both processes to $pids and exports DISPLAY.
StartVirtualDisplay() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
    pids="$! $pids"
    tries=0
    until [ -s "$tmp/display" ]; do
        tries=$((tries + 1)); [ $tries -le 100 ] || { echo "Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 "$tmp/display")"
    export DISPLAY
    if command -v openbox >/dev/null 2>&1; then
        openbox >/dev/null 2>&1 &
        pids="$! $pids"
        sleep 1
    fi
}
