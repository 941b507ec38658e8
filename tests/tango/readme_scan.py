"""The README's pytango scan, run as written against velkcontrol-tango on the README's
simulated devices, on a free loopback port instead of 10000, with the project's stand-in GPIB
library in the place of whatever the host has installed."""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

import tango


def readme_blocks(readme):
    text = open(readme).read()
    section = text[text.index("## Scripting and Tango"):]
    database = re.search(r"cat > velk.db <<'EOF'\n(.*?)\n\s*EOF", section, re.S).group(1)
    scan = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    return "\n".join(line.strip() for line in database.splitlines()) + "\n", scan


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def start(server, folder, database, standin):
    path = os.path.join(folder, "velk.db")
    open(path, "w").write(database)
    environment = dict(os.environ, LD_LIBRARY_PATH=standin)
    for _ in range(5):
        port = free_port()
        output = open(os.path.join(folder, "server.out"), "w+")
        process = subprocess.Popen([server, "lab", "-file=" + path, "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % port],
                                   stdout=output, stderr=subprocess.STDOUT, env=environment)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and process.poll() is None:
            output.seek(0)
            if "Ready to accept request" in output.read():
                return process, port
            time.sleep(0.005)
        process.kill()
        process.wait()
    sys.exit("velkcontrol-tango did not start")


def main(server, readme, standin):
    os.environ["TANGO_HOST"] = "127.0.0.1:1"
    database, scan = readme_blocks(readme)
    with tempfile.TemporaryDirectory() as folder:
        process, port = start(server, folder, database, standin)
        try:
            script = scan.replace("127.0.0.1:10000/", "127.0.0.1:%d/" % port)
            result = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, timeout=60)
        finally:
            process.send_signal(signal.SIGTERM)
            code = process.wait(timeout=10)
    print(result.stdout, result.stderr)
    lines = [line.split() for line in result.stdout.splitlines()]
    targets = [float(t) for t in re.search(r"for target in \[(.*?)\]", scan).group(1).split(",")]
    ok = (result.returncode == 0 and code == 0 and len(lines) == len(targets)
          and all(float(line[0]) == target and float(line[1]) == target and line[2] == "ON"
                  for line, target in zip(lines, targets)))
    if not ok:
        print("the scan did not end at its targets with ON, or the server did not end with 0 (%d)" % code)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
