"""The examples of docs/TANGO.md that run without a database, as written: the file of properties
written by its shell block, the server started by the document's command line, the pytango scan
run against it, and the server on the real controller, which finds no board here. Each runs on a
free loopback port in the place of the document's, which must not be the Tango database's 10000;
the programs get the project's stand-in GPIB library, never the host's."""

import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time

import tango

from doc_blocks import blocks, section

DATABASE_PORT = 10000


def endpoint_port(argv):
    endpoint = argv[argv.index("-ORBendPoint") + 1]
    match = re.fullmatch(r"giop:tcp:127\.0\.0\.1:(\d+)", endpoint)
    if not match:
        sys.exit("the document's server does not bind a port of 127.0.0.1: " + endpoint)
    return int(match.group(1))


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def start(argv, server, folder, environment):
    """The document's command line with the built server and a free port in the place of its own;
    returns the process, its port and the file of its output."""
    for _ in range(5):
        port = free_port()
        command = [server] + [word.replace(":%d" % endpoint_port(argv), ":%d" % port)
                              if word.startswith("giop:") else word for word in argv[1:]]
        output = open(os.path.join(folder, "server-%d.out" % port), "w+")
        process = subprocess.Popen(command, cwd=folder, stdout=output, stderr=subprocess.STDOUT, env=environment)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and process.poll() is None:
            output.seek(0)
            if "Ready to accept request" in output.read():
                return process, port, output
            time.sleep(0.005)
        process.kill()
        process.wait()
    sys.exit("velkcontrol-tango did not start: " + " ".join(argv))


def server_line(block):
    argv = shlex.split(block.strip().split("\n")[-1])
    if argv[0] != "velkcontrol-tango":
        sys.exit("the document's block does not end by starting velkcontrol-tango: " + block)
    if endpoint_port(argv) == DATABASE_PORT:
        sys.exit("the document's server binds 10000, the Tango database's port")
    return argv


def simulated(text, server, folder, environment):
    """The file and the command line of "On the simulated controller", then the scan, with Ctrl+C
    at the end as the document says."""
    part = section(text, "### On the simulated controller")
    block = blocks(part)[0]
    argv = server_line(block)
    written = subprocess.run(["sh", "-c", block[:block.rindex("velkcontrol-tango")]], cwd=folder)
    if written.returncode != 0:
        return ["the shell block that writes the file failed"]
    scan = re.search(r"```python\n(.*?)```", part, re.S).group(1)
    if "127.0.0.1:%d/" % endpoint_port(argv) not in scan:
        return ["the scan does not name the server's port %d" % endpoint_port(argv)]
    process, port, output = start(argv, server, folder, environment)
    try:
        result = subprocess.run(["/usr/bin/python3", "-c", scan.replace(":%d/" % endpoint_port(argv), ":%d/" % port)],
                                capture_output=True, text=True, timeout=60, cwd=folder)
    finally:
        process.send_signal(signal.SIGINT)
        code = process.wait(timeout=10)
    print(result.stdout, result.stderr)
    faults = []
    output.seek(0)
    printed = output.read().splitlines()
    said = re.search(r"It prints `(.*?)`, then `(.*?)`", part.replace("\n", " "), re.S)
    if printed[:2] != [said.group(1), said.group(2)]:
        faults.append("the server printed %r, the document says %r" % (printed[:2], said.groups()))
    lines = [line.split() for line in result.stdout.splitlines()]
    targets = [float(t) for t in re.search(r"for target in \[(.*?)\]", scan).group(1).split(",")]
    if not (result.returncode == 0 and len(lines) == len(targets)
            and all(float(line[0]) == target and float(line[1]) == target and line[2] == "ON"
                    for line, target in zip(lines, targets))):
        faults.append("the scan did not end at its targets with ON")
    if code != 0:
        faults.append("the server did not end with 0 on Ctrl+C but with %d" % code)
    return faults


def real(text, server, folder, environment):
    """The command line of "On the real controller": without a board both devices are in FAULT
    with the status the document quotes."""
    part = section(text, "### On the real controller")
    argv = server_line(blocks(part)[0])
    said = re.search(r'both devices are in (\w+) with the status "(.*?)"', part.replace("\n", " ")).groups()
    devices = argv[argv.index("-dlist") + 1].split(",")
    process, port, _ = start(argv, server, folder, dict(environment, VELK_STANDIN_SETUP="no-board"))
    try:
        read = []
        for name in devices:
            axis = tango.DeviceProxy("tango://127.0.0.1:%d/%s#dbase=no" % (port, name))
            read.append((str(axis.state()), axis.status()))
    finally:
        process.send_signal(signal.SIGTERM)
        code = process.wait(timeout=10)
    print(read)
    faults = []
    if read != [said] * len(devices):
        faults.append("without a board the devices read %r, the document says %r" % (read, said))
    if code != 0:
        faults.append("the server did not end with 0 on SIGTERM but with %d" % code)
    return faults


def main(server, document, standin):
    # No database is asked, whatever the host's Tango set-up names.
    os.environ["TANGO_HOST"] = "127.0.0.1:1"
    text = open(document).read()
    faults = []
    for port in re.findall(r"giop:tcp:[0-9.]*:(\d+)", text):
        if int(port) == DATABASE_PORT:
            faults.append("an example binds 10000, the Tango database's port")
    environment = dict(os.environ, LD_LIBRARY_PATH=os.path.abspath(standin))
    for example in (simulated, real):
        with tempfile.TemporaryDirectory() as folder:
            faults += example(text, os.path.abspath(server), folder, environment)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
