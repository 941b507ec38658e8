#!/bin/sh
# Takes the pictures in docs/: velkcontrol-sim on a virtual X display (Xvfb), driven with
# xdotool, captured with ImageMagick's import. Usage: screenshots.sh PROGRAM [OUTPUT_FOLDER]
set -eu
. "$(dirname "$0")/virtual-display.sh"

program=$1
out=${2:-$(dirname "$0")}
mkdir -p "$out"

# The panel's controls stand at fixed pixel positions (twips / 15) inside its window.
STEP_MODE_X=24;  STEP_MODE_Y=288   # the "Step movement" option
STEP_TEXT_X=140; STEP_TEXT_Y=289   # the movement amount beside it
PLUS_X=400;      PLUS_Y=308        # the plus move button

tmp=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM

StartVirtualDisplay

"$program" >/dev/null 2>&1 &
pids="$! $pids"

find_window() {
    tries=0
    until id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$id" ]; do
        tries=$((tries + 1)); [ $tries -le 100 ] || { echo "no window \"$1\"" >&2; exit 1; }
        sleep 0.1
    done
    echo "$id"
}
panel=$(find_window "VelkController sample program")
stage=$(find_window "Simulated stage")
sleep 1

capture() {
    import -window "$1" -frame "$out/$2"
    echo "wrote $out/$2"
}

click() {
    xdotool mousemove --window "$panel" "$1" "$2" click 1
    sleep 0.3
}

# A window's frame as "X Y WIDTH HEIGHT" on the screen: the window manager's frame, its parent,
# where there is one, else the window itself.
frame() {
    parent=$(xwininfo -tree -id "$1" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    xwininfo -tree -id "$1" | grep -q 'Parent window id: .*(the root window)' && parent=$1
    xwininfo -id "$parent" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}

# Both windows side by side in one picture, cut from one capture of the screen: what each showed
# at that moment.
capture_both() {
    name=$1
    import -window root "$tmp/screen.png"
    for window in "$panel" "$stage"; do
        set -- $(frame "$window")
        convert "$tmp/screen.png" -crop "$3x$4+$1+$2" +repage "$tmp/$window.png"
    done
    convert "$tmp/$panel.png" "$tmp/$stage.png" -background none +append "$out/$name"
    echo "wrote $out/$name"
}

capture "$panel" panel-idle.png

click $STEP_MODE_X $STEP_MODE_Y
click $STEP_TEXT_X $STEP_TEXT_Y
xdotool key ctrl+a
xdotool type --delay 50 20000
xdotool mousemove --window "$panel" $PLUS_X $PLUS_Y mousedown 1
sleep 0.3
xdotool mouseup 1
# Long enough for the carriage to have left the origin visibly.
sleep 8
capture_both step-move.png
