#!/usr/bin/env python3
"""Runs a Windows test program under Wine with tests/server.py serving an empty folder of
its own on 127.0.0.1 for as long as the program runs, and ends with the program's exit code.

    with_server.py SERVER_SCRIPT -- COMMAND [ARGS...]

The program finds the server through its environment, with the folder and the request log
as Windows paths (Wine's Z: drive is the root of this machine):
    PELLUVAR_TEST_SERVER_URL   http://127.0.0.1:PORT
    PELLUVAR_TEST_SERVER_ROOT  the folder it serves, empty at the start
    PELLUVAR_TEST_SERVER_LOG   one JSON text per request, as tests/server.py writes it
"""

import os
import subprocess
import sys
import tempfile


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit(__doc__)
    script, command = sys.argv[1], sys.argv[3:]
    with tempfile.TemporaryDirectory(prefix="pv-server-") as work:
        root = os.path.join(work, "root")
        log = os.path.join(work, "requests.log")
        os.mkdir(root)
        # Closing its input ends the server, also when this script dies.
        server = subprocess.Popen(
            [sys.executable, script, "--root", root, "--log", log, "--until-stdin-closes"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        try:
            port = int(server.stdout.readline())
            environment = dict(os.environ)
            environment.update(
                PELLUVAR_TEST_SERVER_URL=f"http://127.0.0.1:{port}",
                PELLUVAR_TEST_SERVER_ROOT=windows_path(root),
                PELLUVAR_TEST_SERVER_LOG=windows_path(log),
            )
            return subprocess.call(command, env=environment)
        finally:
            server.stdin.close()
            server.wait(timeout=60)


if __name__ == "__main__":
    sys.exit(main())
