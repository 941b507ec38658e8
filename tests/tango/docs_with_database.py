"""The blocks of docs/TANGO.md that need a Tango database, run as written with the system's Python
against a database of the test's own (tango-database.sh), after the document's export of
TANGO_HOST with the test's host in the place of its own: the registration, the server started by
its instance name (both axes ON on the simulated controller, a memorised setting written), the
removal, which must leave nothing of the instance; then Starter's registration and its removal.
Exits with 77, which the test counts as skipped, where no such database can be started."""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

import tango

from doc_blocks import blocks, section

SKIPPED = 77
INSTANCE = "velkcontrol-tango/lab"


class Shell:
    """Runs the document's blocks after its export line, with the test's database in it."""

    def __init__(self, export, host, environment):
        if not re.fullmatch(r"export TANGO_HOST=[\w.-]+:\d+\n", export):
            sys.exit("the document does not set TANGO_HOST as export TANGO_HOST=HOST:PORT: " + export)
        self.prefix = "export TANGO_HOST=%s\n" % host
        self.environment = dict(environment)
        self.environment.pop("TANGO_HOST", None)

    def run(self, block, what):
        done = subprocess.run(["sh", "-c", self.prefix + block], capture_output=True, text=True,
                              env=self.environment, timeout=60)
        if done.returncode != 0:
            sys.exit("%s failed: %s%s" % (what, done.stdout, done.stderr))


def serve(shell, argv, server, folder, host):
    """The document's start of the server by its instance's name; both axes must come up ON.
    A memorised setting is written, for the removal to take away."""
    if argv[0] != "velkcontrol-tango":
        sys.exit("the document does not start velkcontrol-tango: %s" % argv)
    environment = dict(shell.environment, TANGO_HOST=host)
    output = open(os.path.join(folder, "server.out"), "w+")
    process = subprocess.Popen([server] + argv[1:], stdout=output, stderr=subprocess.STDOUT, env=environment)
    try:
        deadline = time.monotonic() + 20
        while "Ready to accept request" not in open(output.name).read():
            if time.monotonic() > deadline or process.poll() is not None:
                sys.exit("velkcontrol-tango lab did not start: " + open(output.name).read())
            time.sleep(0.01)
        states = []
        for name in ("lab/velk/1", "lab/velk/2"):
            axis = tango.DeviceProxy("tango://%s/%s" % (host, name))
            states.append((name, str(axis.state()), axis.status()))
        tango.DeviceProxy("tango://%s/lab/velk/1" % host).Velocity = 3000
        print(states)
        return [] if all(state == "ON" for _, state, _ in states) else ["the registered axes are not ON"]
    finally:
        process.terminate()
        process.wait(timeout=10)


def left_of_instance(database):
    left = []
    if database.get_server_list(INSTANCE).value_string:
        left.append("the server's instance")
    for name in ("lab/velk/1", "lab/velk/2"):
        if any(database.get_device_property(name, ["Axis", "Simulated"]).values()):
            left.append("the properties of " + name)
        if database.get_device_attribute_property(name, ["Velocity"])["Velocity"]:
            left.append("the memorised Velocity of " + name)
    return left


def starter(text, shell, database):
    part = section(text, "## Under Starter")
    shell.run(blocks(part)[0], "Starter's registration")
    info = database.get_server_info(INSTANCE)
    faults = [] if info.level == 1 and info.mode == 1 else ["Starter's registration left level %d" % info.level]
    removal = re.search(r"\(`(tango\.Database\(\)\.delete_server_info\(.*?\))`", part).group(1)
    shell.run("/usr/bin/python3 -c %s\n" % shlex.quote("import tango; " + removal), "Starter's removal")
    if database.get_server_info(INSTANCE).level != 0:
        faults.append("Starter's removal left the instance on its list")
    return faults


def main(server, document, standin, script, tango_db_root):
    text = open(document).read()
    part = section(text, "## With a Tango database")
    export, registration, removal, start = blocks(part)[:4]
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
            # No board: a device that the registration left on the real controller comes up in FAULT.
            shell = Shell(export, host, dict(os.environ, LD_LIBRARY_PATH=standin, VELK_STANDIN_SETUP="no-board"))
            shell.run(registration, "the registration")
            faults = serve(shell, shlex.split(start), server, folder, host)
            db_host, db_port = host.split(":")
            database = tango.Database(db_host, int(db_port))
            shell.run(removal, "the removal")
            faults += ["the removal left " + left for left in left_of_instance(database)]
            faults += starter(text, shell, database)
        finally:
            subprocess.run(["sh", script, "stop", folder + "/db"], env=environment)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
