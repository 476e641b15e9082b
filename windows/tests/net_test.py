#!/usr/bin/env python3
"""Runs the WinINet tests under Wine against tests/server.py on 127.0.0.1.

usage: net_test.py --server tests/server.py --emulator wine-run --work DIR PROGRAM [ARGS...]

The server serves DIR/root and is described to the program through PV_NET_TEST_URL,
PV_NET_TEST_ROOT, PV_NET_TEST_CONTROL and PV_NET_TEST_LOG (paths as Wine's Z: drive shows
them). The proxies of the environment are taken away, as WinINet under Wine would read them.
The program's exit code is the script's.
"""

import argparse
import os
import shutil
import subprocess
import sys


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    root = os.path.join(args.work, "root")
    os.makedirs(root)
    control = os.path.join(args.work, "control.json")
    log = os.path.join(args.work, "requests.log")
    server = subprocess.Popen(
        [sys.executable, args.server, "--root", root, "--control", control, "--log", log,
         "--until-stdin-closes"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        env["PV_NET_TEST_URL"] = f"http://127.0.0.1:{port}"
        env["PV_NET_TEST_ROOT"] = windows_path(root)
        env["PV_NET_TEST_CONTROL"] = windows_path(control)
        env["PV_NET_TEST_LOG"] = windows_path(log)
        result = subprocess.run([args.emulator] + args.program, env=env, timeout=270)
        return result.returncode
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main())
