#!/usr/bin/env python3
"""Runs a Windows test program under Wine with tests/server.py serving an empty folder of
its own on 127.0.0.1 for as long as the program runs, and ends with the program's exit code.

    with_server.py SERVER_SCRIPT -- COMMAND [ARGS...]

The program finds the server through its environment, with the files as Windows paths
(Wine's Z: drive is the root of this machine); tests/support/http_test_server.h reads it:
    PELLUVAR_TEST_SERVER_URL      http://127.0.0.1:PORT
    PELLUVAR_TEST_SERVER_ROOT     the folder it serves, empty at the start
    PELLUVAR_TEST_SERVER_CONTROL  its control file (the rules that make it misbehave)
    PELLUVAR_TEST_SERVER_LOG      one JSON text per request, as tests/server.py writes it
The proxies of the environment are taken away, as WinINet under Wine would read them.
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
        control = os.path.join(work, "control.json")
        os.mkdir(root)
        # Closing its input ends the server, also when this script dies.
        server = subprocess.Popen(
            [sys.executable, script, "--root", root, "--control", control, "--log", log,
             "--until-stdin-closes"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        try:
            port = int(server.stdout.readline())
            environment = {k: v for k, v in os.environ.items()
                           if k.lower() not in ("http_proxy", "https_proxy", "all_proxy",
                                                "no_proxy")}
            environment.update(
                PELLUVAR_TEST_SERVER_URL=f"http://127.0.0.1:{port}",
                PELLUVAR_TEST_SERVER_ROOT=windows_path(root),
                PELLUVAR_TEST_SERVER_CONTROL=windows_path(control),
                PELLUVAR_TEST_SERVER_LOG=windows_path(log),
            )
            return subprocess.call(command, env=environment)
        finally:
            server.stdin.close()
            server.wait(timeout=60)


if __name__ == "__main__":
    sys.exit(main())
