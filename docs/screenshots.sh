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

capture "$panel" panel-idle.png

click $STEP_MODE_X $STEP_MODE_Y
click $STEP_TEXT_X $STEP_TEXT_Y
xdotool key ctrl+a
xdotool type --delay 50 20000
xdotool mousemove --window "$panel" $PLUS_X $PLUS_Y mousedown 1
sleep 0.3
xdotool mouseup 1
# Past the acceleration ramp; the stage window later, when the carriage has left the origin.
sleep 2
capture "$panel" panel-step-move.png
sleep 6
capture "$stage" stage-view.png
