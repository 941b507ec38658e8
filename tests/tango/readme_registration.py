"""The README's registration of the server in a Tango database, run as written with the system's
Python against a database of the test's own (tango-database.sh), then the server started by its
instance name as the README says: both axes must come up ON on the simulated controller. Exits
with 77, which the test counts as skipped, where no such database can be started."""

import os
import re
import subprocess
import sys
import tempfile
import time

import tango

SKIPPED = 77


def registration(readme):
    text = open(readme).read()
    section = text[text.index("## Scripting and Tango"):]
    block = re.search(r"\n(    /usr/bin/python3 - <<'EOF'\n.*?\n    EOF)\n", section, re.S).group(1)
    return "\n".join(line[4:] for line in block.splitlines()) + "\n"


def main(server, readme, standin, script, tango_db_root):
    with tempfile.TemporaryDirectory() as folder:
        environment = dict(os.environ, VELK_TANGO_DB_ROOT=tango_db_root)
        started = subprocess.run(["sh", script, "start", folder + "/db"], capture_output=True, text=True,
                                 env=environment)
        if started.returncode == SKIPPED:
            print("skipped: no Tango database of the test's own:", started.stderr)
            return SKIPPED
        try:
            if started.returncode != 0:
                print("the database did not start:", started.stderr)
                return 1
            host = started.stdout.split()[0]
            environment = dict(os.environ, TANGO_HOST=host, LD_LIBRARY_PATH=standin)
            registered = subprocess.run(["sh", "-c", registration(readme)], capture_output=True, text=True,
                                        env=environment, timeout=60)
            if registered.returncode != 0:
                print("the registration failed:", registered.stdout, registered.stderr)
                return 1
            # No board: a device that the registration left on the real controller comes up in FAULT.
            environment["VELK_STANDIN_SETUP"] = "no-board"
            output = open(os.path.join(folder, "server.out"), "w+")
            process = subprocess.Popen([server, "lab"], stdout=output, stderr=subprocess.STDOUT, env=environment)
            try:
                return check(host, process, output)
            finally:
                process.terminate()
                process.wait(timeout=10)
        finally:
            subprocess.run(["sh", script, "stop", folder + "/db"], env=environment)


def check(host, process, output):
    deadline = time.monotonic() + 20
    while "Ready to accept request" not in open(output.name).read():
        if time.monotonic() > deadline or process.poll() is not None:
            print("velkcontrol-tango lab did not start:", open(output.name).read())
            return 1
        time.sleep(0.01)
    states = []
    for name in ("lab/velk/1", "lab/velk/2"):
        axis = tango.DeviceProxy("tango://%s/%s" % (host, name))
        states.append((name, str(axis.state()), axis.status()))
    print(states)
    return 0 if all(state == "ON" for _, state, _ in states) else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
