#!/bin/sh
# Takes docs/taurus-form.png: velkcontrol-tango on a Tango database of its own (the tests'
# tango-database.sh) with both axes simulated, a Taurus form of lab/velk/1 during a move on a
# virtual X display (Xvfb), captured with ImageMagick's import.
# Usage: taurus-screenshot.sh SERVER TANGO_DB_ROOT [OUTPUT_FOLDER]
set -eu
. "$(dirname "$0")/virtual-display.sh"

server=$1
export VELK_TANGO_DB_ROOT=$2
out=${3:-$(dirname "$0")}
database=$(dirname "$0")/../tests/tango/tango-database.sh
mkdir -p "$out"

tmp=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    sh "$database" stop "$tmp/db" || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM

TANGO_HOST=$(sh "$database" start "$tmp/db")
export TANGO_HOST

# docs/TANGO.md's registration, both axes on the simulated controller.
/usr/bin/python3 - <<'EOF'
import tango

db = tango.Database()
for name, axis in (("lab/velk/1", 1), ("lab/velk/2", 2)):
    device = tango.DbDevInfo()
    device.name, device._class, device.server = name, "VelkAxis", "velkcontrol-tango/lab"
    db.add_device(device)
    db.put_device_property(name, {"Axis": [axis], "Simulated": ["true"]})
EOF
"$server" lab >"$tmp/server.log" 2>&1 &
pids="$!"
tries=0
until grep -q "Ready to accept request" "$tmp/server.log"; do
    tries=$((tries + 1)); [ $tries -le 200 ] || { echo "velkcontrol-tango did not start" >&2; exit 1; }
    sleep 0.05
done

StartVirtualDisplay

device=lab/velk/1
taurus form $device/State $device/Position $device/DialPosition $device/Velocity $device/Acceleration \
    $device/Base_rate $device/Step_per_unit $device/Limit_Switches >"$tmp/taurus.log" 2>&1 &
pids="$! $pids"
tries=0
until form=$(xdotool search --onlyvisible --name "^TaurusForm\$" 2>/dev/null | head -n 1) && [ -n "$form" ]; do
    tries=$((tries + 1)); [ $tries -le 300 ] || { echo "no Taurus form:" >&2; cat "$tmp/taurus.log" >&2; exit 1; }
    sleep 0.1
done
xdotool windowsize "$form" 620 330
/usr/bin/python3 -c '
import tango
axis = tango.DeviceProxy("lab/velk/1")
axis.Velocity = 2000
axis.Position = 20000
'
# Mid-move, once the form has refreshed.
sleep 3
import -window "$form" -frame "$out/taurus-form.png"
echo "wrote $out/taurus-form.png"
