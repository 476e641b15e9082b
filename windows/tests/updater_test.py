#!/usr/bin/env python3
"""Runs the Windows Pelluvar.exe under Wine from an install folder of its own, against a
client published with the Linux build's pelluvar-publish and served by tests/server.py on
127.0.0.1, as the Linux end-to-end tests (tests/app/updater_run_test.cpp) do.

usage: updater_test.py --scenario NAME --emulator wine-run --server tests/server.py
                       --publish pelluvar-publish --texts texts.json --bin WINDOWS_BIN_DIR
                       --download-site URL --work DIR

Scenarios:
  lobby-update    6000: the running lobby is closed, what differs is installed, the lobby
                  is started again
  lobby-update-nginx  the same, the client served by nginx
  nothing-to-do   the install folder is current: the updater ends at once, without a window
  failed-package  a package answered with 404, with an error page, or cut off: the failure
                  box each time, nothing installed
  second-updater  a second updater with the same command line ends while the first runs,
                  another command line runs, and the same one runs again after the first
  other-id        2001: the lobby is told of the installation and left open
  signed-tree     a signed tree with the key in the own INI file, then a forged manifest
  installer       the player's setup made from an older client, names and title holding
                  what makensis would expand: a silent install, whose Build.exe brings
                  the client up to date, then a silent uninstall
  command-lines   no command line, a bad one, an id alone, another lobby, names that would
                  leave the manifests' folder: each run's box and log, nothing installed
  error-caption   a failed package under the default caption, then under [messages] ErrorMsg
  killed          the process killed at the manifest, mid-package and before the last
                  package: every file whole, old or new; the next run converges
  killed-installing  the same, killed in the middle of the installation pass
  closed-installing  the window closed (WM_CLOSE, or Cancel) while the installation runs
  lobby-stays     a lobby that keeps its window or never answers: Cancel or the close ends
                  the wait, nothing fetched
  manifest-refused  an entry naming the own log; with a key, no signature, another
                  publisher's, a key that is no key: the manifest's box and reason each time
  folder-in-the-way  a folder where a file's temporary file belongs in Update\: the failure
                  box names the file in the system's words, the log the path and the cause
  full-disk       the install folder on a small tmpfs drive: the big file left out, the rest
                  installed, the next run with room fetches it (skipped where mounting fails)
  flushed         each file whole after the run; a flush of its data, where Wine makes one,
                  before its rename

The texts the updater writes and shows, and the product's names and numbers, are read from
the texts.json the Linux build writes (pelluvar-texts), so that both builds are held to the
words of product/texts.h. Exits 0 when every check passed.
"""

import argparse
import hashlib
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.parse

# Bounds, not paces: how long a slow Wine may take for one step.
WAIT_SECONDS = 90
RUN_SECONDS = 180

failures = []

# The exit code that ctest takes for a skipped scenario (SKIP_RETURN_CODE).
SKIPPED = 77


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return condition


def shown(value):
    text = repr(value)
    return text if len(text) <= 200 else text[:200] + f"... ({len(value)} long)"


def expect_eq(actual, expected, what):
    return check(actual == expected, f"{what}: expected {shown(expected)}, got {shown(actual)}")


def wait_until(predicate, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while True:
        if predicate():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def test_bytes(size, seed):
    """Bytes that do not compress, as the Linux fixture's TestBytes makes them."""
    out = bytearray(size)
    x = (2463534242 + seed) & 0xFFFFFFFF
    for i in range(size):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


def fill(form, *values):
    """form with each "{}" replaced by the next value, in order; one without a value stays."""
    parts = form.split("{}")
    out = parts[0]
    for i, part in enumerate(parts[1:]):
        out += (str(values[i]) if i < len(values) else "{}") + part
    return out


# The scenarios' own inputs, not the product's: the id of an update that leaves the lobby open,
# the platform's name that other-id writes into login.ini, and the package that
# failed-package breaks.
OTHER_UPDATE_ID = 2001
OTHER_PLATFORM = "测试大厅"
FAILED_PACKAGE = "b.txt"


class Texts:
    """The words and numbers the programs were built with, from the file the Linux build
    writes of them (bin/texts.json: product/texts.h's texts and product/product.h's names, by
    pelluvar-texts), filled in as the programs fill them."""

    def __init__(self, path, download_site):
        try:
            with open(path, encoding="utf-8") as f:
                written = json.load(f)
        except OSError as e:
            sys.exit(f"updater_test.py: {e} (build the Linux tree's pelluvar-texts-json)")
        self.text = text = written["texts"]
        self.product = product = written["product"]
        end = self.end
        self.log_name = product["kLogName"]
        # The lobby's command lines: the update id, then the lobby's name.
        self.argument = f"{product['kLobbyUpdateId']}{product['kLobbyStem']}"
        self.other_argument = f"{OTHER_UPDATE_ID}{product['kLobbyStem']}"
        self.error_caption = fill(text["kFailureCaptionDefault"], download_site)
        self.failed_text = fill(text["kDownloadFailed"], FAILED_PACKAGE)
        # What the box says before the system's words on why the download failed.
        self.failed_because = fill(text["kDownloadFailedBecause"], FAILED_PACKAGE).split("{}")[0]
        self.log_download_failed = text["kLogDownloadFailed"].split("{}")[0]
        self.end_failed = end(fill(text["kRunEndFailed"], self.failed_text))
        self.nothing_to_do = text["kLogNothingToDo"]
        self.cannot_decode = text["kLogCannotDecode"]
        # How each run ends, in its last line.
        self.end_prefix = text["kLogRunEnd"].split("{}")[0]
        self.end_nothing_to_do = end(text["kRunEndNothingToDo"])
        self.end_cancelled = end(text["kRunEndCancelled"])
        self.end_check_failed = end(text["kRunEndCheckFailed"])
        self.end_not_started = end(text["kRunEndNotStarted"])
        self.update_id = fill(text["kLogUpdateId"], product["kLobbyUpdateId"])
        self.other_update_id = fill(text["kLogUpdateId"], OTHER_UPDATE_ID)
        # As the stand-in lobby logs them: the message, its wParam and its lParam. Closing
        # carries nothing in its lParam; the installation carries the update id.
        self.close_message = f"{product['kLobbyCloseMessage']} {product['kLobbyCloseWParam']} 0"
        self.installed_message = (f"{product['kLobbyInstalledMessage']} "
                                  f"{product['kLobbyInstalledWParam']} {OTHER_UPDATE_ID}")
        # A manifest that cannot be taken names no file in its box.
        self.manifest_caption = text["kCheckFailedCaption"]
        self.manifest_text = fill(text["kCheckFailedBox"], "")
        self.left_out_box = text["kLeftOutBox"]
        self.title = text["kPlatformNameDefault"]
        # The program's own boxes are captioned with its name, as the system captions them.
        self.own_caption = os.path.splitext(product["kUpdaterExe"])[0]
        self.no_lobby = text["kNoLobbyStarted"]
        self.bad_command_line = text["kBadCommandLine"]
        self.header_dates = [text["kLogHeaderBuilt"].split("{}")[0],
                             text["kLogHeaderStarted"].split("{}")[0]]

    # A run's last line, saying how it ended.
    def end(self, how):
        return fill(self.text["kLogRunEnd"], how)

    def check_line(self, url):
        return fill(self.text["kLogCheck"], url)

    def header(self, title):
        return fill(self.text["kLogHeaderTitle"], title)

    def manifest_failed(self, url):
        """The log line of a manifest that could not be had, up to the reason."""
        return fill(self.text["kLogManifestFailedBecause"], url).split("{}")[0]

    def manifest_unsigned(self, url):
        """The log line of a manifest the key does not vouch for, up to the reason."""
        return fill(self.text["kLogManifestUnsigned"], url).split("{}")[0]

    def left_out(self, count, rejected, not_moved):
        return [fill(self.text["kLogSomeDigestsFailed"], count, rejected + not_moved),
                fill(self.text["kLogLeftOut"], rejected + not_moved, rejected, not_moved)]

    def end_installed(self, installed, left_out=0):
        how = fill(self.text["kRunEndInstalled"], installed)
        if left_out:
            how += fill(self.text["kRunEndLeftOut"], left_out)
        return self.end(how)


class Server:
    """tests/server.py on 127.0.0.1, with its rules and its request log in the work folder."""

    def __init__(self, script, root, work):
        self.control = os.path.join(work, "control.json")
        self.log = os.path.join(work, "requests.log")
        self.process = subprocess.Popen(
            [sys.executable, script, "--root", root, "--control", self.control, "--log",
             self.log, "--until-stdin-closes"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def set_rules(self, rules):
        with open(self.control + ".part", "w", encoding="utf-8") as f:
            json.dump({"rules": rules}, f)
        os.replace(self.control + ".part", self.control)

    # Each request as the script logs it: a dictionary of its fields.
    def entries(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def requests(self):
        return [e["path"] for e in self.entries()]

    def count(self, path):
        return self.requests().count(path)

    # The paths as the client wrote them, before any decoding.
    def raw_requests(self):
        return [e["raw_path"] for e in self.entries()]

    def agents(self):
        return [e["user_agent"] for e in self.entries()]

    # The Range header of each request for a path, None for one that asked for no range.
    def ranges(self, path):
        return [e["range"] for e in self.entries() if e["path"] == path]

    # How many connections the requests came on (one client port each).
    def connections(self):
        return len({e["client_port"] for e in self.entries()})

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Nginx:
    """nginx on 127.0.0.1 serving root, with the request log read as Server's. The port is
    bound here and the listening socket handed to nginx (which takes sockets named in NGINX),
    so no other program can take the port between its choice and nginx's start."""

    def __init__(self, root, work):
        self.folder = os.path.join(work, "nginx")
        os.makedirs(os.path.join(self.folder, "temp"), exist_ok=True)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        self.port = listener.getsockname()[1]
        self.log = os.path.join(self.folder, "access.log")
        temp = os.path.join(self.folder, "temp")
        # One worker under a master: nginx takes over sockets only with a master process. Run
        # as root, the worker would be nobody, who cannot read the test's folders.
        user = "user root;\n" if os.geteuid() == 0 else ""
        conf = (user + "daemon off;\nmaster_process on;\nworker_processes 1;\n"
                f"pid {self.folder}/nginx.pid;\nerror_log {self.folder}/error.log;\n"
                "events { worker_connections 64; }\nhttp {\n"
                f"  access_log {self.log};\n"
                + "".join(f"  {kind}_temp_path {temp}/{kind};\n"
                          for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
                + "  default_type application/octet-stream;\n"
                f"  server {{\n    listen 127.0.0.1:{self.port};\n    root {root};\n  }}\n}}\n")
        with open(os.path.join(self.folder, "nginx.conf"), "w") as f:
            f.write(conf)
        fd = listener.fileno()
        self.process = subprocess.Popen(
            ["/usr/sbin/nginx", "-p", self.folder, "-c", os.path.join(self.folder, "nginx.conf"),
             "-e", os.path.join(self.folder, "error.log")],
            env=dict(os.environ, NGINX=f"{fd};"), pass_fds=(fd,), stdin=subprocess.DEVNULL)
        listener.close()
        # The socket accepts from the start; the pid file says nginx has taken it over.
        check(wait_until(lambda: os.path.exists(os.path.join(self.folder, "nginx.pid"))),
              "nginx started")

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8", errors="replace") as f:
            # As tests/server.py logs them: decoded, and "//" (the manifest's folder ends in one
            # the program adds again) read as the one folder it names.
            return [re.sub("/+", "/", urllib.parse.unquote(line.split('"')[1].split(" ")[1]))
                    for line in f if '"' in line]

    def count(self, path):
        return self.requests().count(path)

    def agents(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return [line.split('"')[5] for line in f if line.count('"') >= 6]

    def stop(self):
        self.process.send_signal(signal.SIGQUIT)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Fixture:
    def __init__(self, args, texts):
        self.args = args
        self.texts = texts
        self.work = args.work
        shutil.rmtree(self.work, ignore_errors=True)
        self.client = os.path.join(self.work, "client")
        self.server_root = os.path.join(self.work, "server")
        self.install = os.path.join(self.work, "install")
        self.lobby_dir = os.path.join(self.work, "lobby")
        for d in (self.client, self.server_root, self.install, self.lobby_dir):
            os.makedirs(d)
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        # The updater and the libraries it is shipped with.
        for name in ("Pelluvar.exe", "libgcrypt-20.dll", "libgpg-error-0.dll"):
            shutil.copy(os.path.join(args.bin, name), os.path.join(self.install, name))
        self.updater = os.path.join(self.install, "Pelluvar.exe")
        with open(self.updater, "rb") as f:
            self.updater_bytes = f.read()
        with open(os.path.join(args.bin, "Quenloft.exe"), "rb") as f:
            self.lobby_bytes = f.read()
        self.server = None
        self.lobby = None

    # The lobby's executable of a version: the stand-in with a line appended, which a
    # Windows program carries along unread.
    def lobby_exe(self, version):
        return self.lobby_bytes + f"Quenloft {version}\n".encode()

    def put(self, folder, name, data):
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def put_client(self, name, data):
        self.put(self.client, name, data)

    def put_installed(self, name, data):
        self.put(self.install, name, data)

    def contents(self, name):
        path = os.path.join(self.install, *name.split("/"))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    # Packages lie at their names alone, as trees of earlier publishers hold them, unless the
    # scenario publishes them by content too.
    def publish(self, gbk=False, by_content=False):
        subprocess.run([self.args.publish, "publish", self.client, self.server_root, "--name",
                        "Quenloft", "--version", "1.0", *([] if by_content else ["--no-content"])],
                       check=True)
        if gbk:
            manifest = os.path.join(self.server_root, "update1916/xml/Quenloft.xml")
            with open(manifest, encoding="utf-8") as f:
                xml = f.read()
            assert 'encoding="UTF-8"' in xml
            with open(manifest, "wb") as f:
                f.write(xml.replace('encoding="UTF-8"', 'encoding="GBK"', 1).encode("gbk"))

    def serve(self, nginx=False):
        self.server = (Nginx(self.server_root, self.work) if nginx else
                       Server(self.args.server, self.server_root, self.work))
        self.write_login_ini(f"127.0.0.1:{self.server.port}")

    def write_login_ini(self, update_ip, name=None):
        text = "[server1]\r\n" + (f"name={name}\r\n" if name else "")
        self.put_installed("login.ini", (text + f"UpdateIp={update_ip}\r\n").encode("gbk"))

    def write_own_ini(self, text):
        self.put_installed("Pelluvar.INI", text.encode("gbk"))

    def manifest_url(self):
        return f"http://127.0.0.1:{self.server.port}/update1916/xml/Quenloft.xml"

    # The player's lobby, running from a folder of its own, its messages logged; switches
    # make it one that does not behave.
    def start_lobby(self, switches=()):
        exe = os.path.join(self.lobby_dir, "Quenloft.exe")
        with open(exe, "wb") as f:
            f.write(self.lobby_bytes)
        self.lobby_log = os.path.join(self.work, "lobby.log")
        self.lobby = subprocess.Popen(
            [self.args.emulator, exe, "--log", windows_path(self.lobby_log), *switches],
            cwd=self.lobby_dir, env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, text=True)
        expect_eq(self.lobby.stdout.readline().strip(), "ready", "the lobby's first line")

    def lobby_messages(self):
        if not os.path.exists(self.lobby_log):
            return []
        with open(self.lobby_log, encoding="ascii") as f:
            return f.read().splitlines()

    # The programs' output goes to files: a pipe would stay open as long as the lobby that the
    # updater starts again, which inherits it.
    def run(self, argv, name):
        out_path = os.path.join(self.work, name + ".out")
        with open(out_path, "wb") as out:
            process = subprocess.run([self.args.emulator, *argv], cwd=self.install, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                     timeout=RUN_SECONDS)
        with open(out_path, "rb") as out:
            process.stdout = out.read()
        return process

    def run_updater(self, args=None, name="updater"):
        return self.run([self.updater, *(args or (self.texts.argument,))], name)

    def start_updater(self, args=None):
        args = args or (self.texts.argument,)
        out = open(os.path.join(self.work, "first-updater.out"), "wb")
        with out:
            return subprocess.Popen([self.args.emulator, self.updater, *args], cwd=self.install,
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=out)

    # Runs the updater under box-reader, which reads and answers its message box.
    # With owner, box-reader also says whether the window the box belongs to was visible.
    def run_updater_reading_box(self, args=None, owner=False):
        return self.run([self.args.box_reader, "--timeout", str(WAIT_SECONDS),
                         *(["--owner"] if owner else []), "--run",
                         windows_path(self.updater), *(args or (self.texts.argument,))],
                        "box-reader")

    # Watches the X screen for a window of Pelluvar.exe being mapped (Wine names its windows'
    # X class after the program), until windows_seen.
    def watch_windows(self):
        return subprocess.Popen(["xdotool", "search", "--sync", "--onlyvisible", "--classname",
                                 "pelluvar.exe"], env=dict(self.env, DISPLAY=self.args.display),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    # The window the watch finds, waiting for it (xdotool ends when it has found one).
    @staticmethod
    def window_found(watch):
        try:
            out, _ = watch.communicate(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            watch.kill()
            out, _ = watch.communicate()
        return out.split()

    @staticmethod
    def windows_seen(watch):
        watch.terminate()
        out, _ = watch.communicate()
        return out.split()

    # Presses a key (xdotool's name for it) in one of the updater's windows, through the X
    # server, as a player would.
    def press_key(self, window, key):
        env = dict(self.env, DISPLAY=self.args.display)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, timeout=WAIT_SECONDS)
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=env, check=True,
                       timeout=WAIT_SECONDS)

    def install_processes(self):
        """The Wine processes of programs in the install folder (the lobby the updater
        started): Wine shows a program's Windows path in its command line."""
        needles = [windows_path(self.install).lower() + "\\", self.install.lower() + "/"]
        # A folder of the prefix's own drive goes by its C: name.
        inside = self.install.split(os.sep + "drive_c" + os.sep, 1)
        if len(inside) == 2:
            needles.append("c:\\" + inside[1].replace(os.sep, "\\").lower() + "\\")
        return self.processes(needles)

    @staticmethod
    def processes(needles):
        """The processes whose command line holds one of needles (lowercase)."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    cmdline = f.read().decode("utf-8", "replace").lower()
            except OSError:
                continue
            if any(n in cmdline for n in needles):
                pids.append(int(entry))
        return pids

    # A file's path in the download folder, as the updater names it in its log: the engine
    # joins the download folder and the file's local name with "/", which Windows also takes.
    def windows_temporary(self, name, install=None):
        return (install or windows_path(self.install)) + "\\Update/" + name + ".dtm"

    def log_runs(self, title=None, data=None):
        """The log's runs (or those of data, a log read elsewhere): the lines after each
        header, with every line checked to be a time stamp, the notice tag and the text, in
        code page 936 and ending in CR LF."""
        if data is None:
            data = self.contents(self.texts.log_name)
        if not check(data is not None, f"{self.texts.log_name} exists"):
            return []
        check(data.endswith(b"\r\n"), "the log ends with CR LF")
        texts = []
        for raw in data.split(b"\r\n")[:-1]:
            # A text that holds line ends of its own (an error page's first bytes) goes on over
            # more lines, each LF written as CR LF as a text-mode stream writes it, so a CR LF in
            # the text ends one of them in CR CR LF.
            body = raw[:-1] if raw.endswith(b"\r") else raw
            check(b"\n" not in body and b"\r" not in body, f"a bare line end in {raw!r}")
            try:
                line = raw.decode("gbk")
            except UnicodeDecodeError:
                check(False, f"a log line that is not code page 936: {raw!r}")
                continue
            if len(raw) >= 30 and line[19:30] == "  [NOTIC]  " and re.match(
                    r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", line):
                texts.append(raw[30:].decode("gbk"))
            elif check(bool(texts), f"a log line's form: {line!r}"):
                texts[-1] += "\n" + line
        runs = []
        i = 0
        while i < len(texts):
            if texts[i] == self.texts.header(title or self.texts.title):
                for n, prefix in enumerate(self.texts.header_dates, 1):
                    got = texts[i + n] if i + n < len(texts) else ""
                    check(got.startswith(prefix), f"a header line {got!r} begins {prefix!r}")
                runs.append([])
                i += 3
                continue
            check(bool(runs), f"a line before any header: {texts[i]!r}")
            if runs:
                runs[-1].append(texts[i])
            i += 1
        return runs

    # Ends the lobbies the updater started, and waits until they have.
    def stop_install_processes(self):
        for pid in self.install_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        check(wait_until(lambda: not self.install_processes()), "the lobbies ended")

    def close(self):
        if self.lobby and self.lobby.poll() is None:
            self.lobby.kill()
            self.lobby.wait()
        self.stop_install_processes()
        if self.server:
            self.server.stop()


def lobby_update(f, nginx=False):
    t = f.texts
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_client("Quenloft131.exe", f.lobby_exe("2.0"))
    f.put_client("Pelluvar.exe", "the next updater\n")
    f.put_installed("changed.txt", "changed, version 1\r\n")
    f.put_client("changed.txt", "changed, version 2\r\n")
    f.put_client("missing.dat", test_bytes(70000, 1))
    f.put_installed("current.txt", "current\r\n")
    f.put_client("current.txt", "current\r\n")
    f.put_client("data/子目录/卡牌.pak", test_bytes(5000, 2))
    f.publish(gbk=True)
    f.serve(nginx)
    f.start_lobby()
    if not nginx:
        # The largest package comes last, so that the others arrive ahead of their turn.
        f.server.set_rules([{"path": "*/missing.dat.tl", "delay_ms": 500}])

    run = f.run_updater()
    expect_eq(run.returncode, 0, "the updater's exit code")
    check(wait_until(lambda: f.lobby.poll() is not None), "the lobby ended when asked")
    expect_eq(f.lobby_messages(), [t.close_message], "the lobby's messages")

    expect_eq(f.contents("changed.txt"), b"changed, version 2\r\n", "changed.txt")
    expect_eq(f.contents("missing.dat"), test_bytes(70000, 1), "missing.dat")
    expect_eq(f.contents("current.txt"), b"current\r\n", "current.txt")
    expect_eq(f.contents("data/子目录/卡牌.pak"), test_bytes(5000, 2), "the sub-folder's file")
    expect_eq(f.contents("Quenloft.exe"), f.lobby_exe("2.0"), "the lobby")
    expect_eq(f.contents("Quenloft131.exe"), None, "the lobby under its published name")
    expect_eq(f.contents("Pelluvar.exe"), f.updater_bytes, "the running updater")
    expect_eq(f.contents("Pelluvar.EX_"), b"the next updater\n", "the next updater")
    expect_eq(f.server.count("/update1916/7Zip/current.txt.tl"), 0, "requests of current.txt")
    expect_eq(f.server.count("/update1916/7Zip/changed.txt.tl"), 1, "requests of changed.txt")
    # Every request names the program by its application name, as a browser names itself.
    expect_eq(set(f.server.agents()), {"Pelluvar"}, "the requests' user agents")
    if not nginx:
        # The packages came over several connections at once, no more than the default six.
        connections = f.server.connections()
        check(1 < connections <= 6, f"the packages came over 2 to 6 connections: {connections}")
    left = [os.path.relpath(os.path.join(d, n), f.install)
            for d, _, names in os.walk(os.path.join(f.install, "Update")) for n in names]
    expect_eq(left, ["Update/DigestCache.dat"], "what is left in the download folder")

    # The lobby started again, from the install folder.
    check(wait_until(lambda: f.install_processes()), "the lobby was started again")

    expect_eq(f.log_runs(), [[t.argument, t.check_line(f.manifest_url()), t.update_id,
                              t.end_installed(5)]], "the log")


def nothing_to_do(f):
    t = f.texts
    for name, data in (("Quenloft.exe", f.lobby_exe("1.0")), ("readme.txt", "readme\r\n"),
                       ("data/子目录/卡牌.pak", test_bytes(5000, 2))):
        f.put_client(name, data)
        f.put_installed(name, data)
    f.publish()
    f.serve()
    f.start_lobby()

    watch = f.watch_windows()
    run = f.run_updater()
    windows = f.windows_seen(watch)
    expect_eq(run.returncode, 0, "the updater's exit code")
    expect_eq(windows, [], "the updater's windows")
    check(all(p.startswith("/update1916/xml/") for p in f.server.requests()),
          f"no request beyond the manifest: {f.server.requests()}")
    expect_eq(f.lobby_messages(), [], "the lobby's messages")
    check(f.lobby.poll() is None, "the lobby is still running")
    expect_eq(f.log_runs(), [[t.argument, t.check_line(f.manifest_url()),
                              t.nothing_to_do, t.end_nothing_to_do]], "the log")


# How a package can fail, each ending in the same failure box: an error status, an error page
# answered with 200 (caught by its first bytes), and a connection dropped in the middle of the
# body (an internet error, whose box adds the system's words and whose log line names the
# package's address).
PACKAGE_FAILURES = [
    ("404", {"status": 404, "body": "<html>no such package here</html>"}, None),
    ("error page with 200",
     {"body": "<html>\r\n<head><title>404 Not Found</title></head></html>"}, None),
    ("dropped mid-body", {"drop_after": 10000}, FAILED_PACKAGE + ".tl"),
    # No package of a 60,000-byte file is this long: refused before it is read.
    ("a stated length beyond any package", {"pad": 1 << 20}, None),
    ("a part that was never asked for", {"status": 206, "skip": 1000}, None),
    ("a redirect loop", {"redirect": f"/update1916/7Zip//{FAILED_PACKAGE}.tl"},
     FAILED_PACKAGE + ".tl"),
]


def failed_package(f):
    t = f.texts
    f.put_installed("a.txt", "a, version 1\n")
    f.put_client("a.txt", "a, version 2\n")
    f.put_client(FAILED_PACKAGE, test_bytes(60000, 5))
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.publish()
    f.serve()
    for label, rule, text_names in PACKAGE_FAILURES:
        print(f"-- {label}", flush=True)
        f.server.set_rules([dict(rule, path=f"*/{FAILED_PACKAGE}.tl")])
        f.start_lobby()

        run = f.run_updater_reading_box(owner=True)
        out = run.stdout.decode("utf-8", "replace")
        print(out, flush=True)
        # The box belongs to the update dialog, which was on the screen while it was up.
        shown_line = "owner: visible\n"
        check(shown_line in out, f"{label}: the update dialog was shown")
        out = out.replace(shown_line, "")
        expect_eq(run.returncode, 0, f"{label}: box-reader's exit code")
        if text_names is None:
            expect_eq(out, f"caption: {t.error_caption}\ntext: {t.failed_text}\nexit: 0\n",
                      f"{label}: the failure box")
        else:
            # Which file, then what went wrong in the system's words, all in Chinese.
            text = out[len(f"caption: {t.error_caption}\ntext: "):-len("\nexit: 0\n")]
            check(out.startswith(f"caption: {t.error_caption}\ntext: {t.failed_because}")
                  and out.endswith("\nexit: 0\n") and text.isprintable()
                  and not any(c.isascii() and c.isalpha()
                              for c in text.replace(FAILED_PACKAGE, "")),
                  f"{label}: the failure box: {out!r}")
        expect_eq(f.contents("a.txt"), b"a, version 1\n", f"{label}: a.txt")
        expect_eq(f.contents(FAILED_PACKAGE), None, f"{label}: {FAILED_PACKAGE}")
        expect_eq(f.contents("Update/a.txt.dtm"), b"a, version 2\n",
                  f"{label}: a.txt, downloaded")
        expect_eq(f.lobby_messages()[-1:], [t.close_message], f"{label}: the lobby's messages")
        expect_eq(f.install_processes(), [], f"{label}: lobbies started from the install folder")
        runs = f.log_runs()
        check(bool(runs) and runs[-1][:3] == [t.argument, t.check_line(f.manifest_url()),
                                              t.update_id], f"{label}: the log: {runs}")
        last = runs[-1][-1] if runs and runs[-1] else ""
        check(last.startswith(t.end_failed), f"{label}: the log's last line: {last!r}")
        if text_names is not None:
            check(any(line.startswith(t.log_download_failed) and text_names in line
                      for line in runs[-1]),
                  f"{label}: the log names the package: {runs[-1]}")


def second_updater(f):
    t = f.texts
    other_lobby = f"{OTHER_UPDATE_ID}Other"
    f.put_installed("changed.txt", "version 1\n")
    f.put_client("changed.txt", "version 2\n")
    f.publish()
    f.serve()
    resume = os.path.join(f.work, "resume")
    f.server.set_rules([{"path": "/update1916/xml/Quenloft.xml", "stall_headers": True,
                         "resume_when": resume}])

    first = f.start_updater((t.other_argument,))
    try:
        check(wait_until(lambda: f.server.count("/update1916/xml/Quenloft.xml") > 0),
              "the first updater asked for the manifest")
        second = f.run_updater((t.other_argument,), name="second-updater")
        expect_eq(second.returncode, 0, "the second updater's exit code")
        # Another command line is not turned away: it runs, and finds no manifest of its name.
        other = f.run_updater_reading_box((other_lobby,))
        expect_eq(other.stdout.decode("utf-8", "replace"),
                  f"caption: {t.manifest_caption}\ntext: {t.manifest_text}\nexit: 0\n",
                  "the box of another command line")
        open(resume, "w").close()
        expect_eq(first.wait(timeout=RUN_SECONDS), 0, "the first updater's exit code")
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    expect_eq(f.contents("changed.txt"), b"version 2\n", "changed.txt")
    expect_eq(f.server.count("/update1916/xml/Quenloft.xml"), 1, "requests of the manifest")
    # With the first one gone, the same command line runs again.
    again = f.run_updater((t.other_argument,), name="again")
    expect_eq(again.returncode, 0, "the exit code of the run after the first")
    expect_eq(f.server.count("/update1916/xml/Quenloft.xml"), 2, "requests of the manifest")
    check_line = t.check_line(f.manifest_url())
    other_url = f"http://127.0.0.1:{f.server.port}/update1916/xml/Other.xml"
    # Each run's lines follow the latest header: the first one's last lines come after the
    # other command line's header.
    runs = f.log_runs()
    expect_eq(len(runs), 4, "the log's runs")
    if len(runs) == 4:
        expect_eq(runs[:2], [[t.other_argument, check_line],
                             [t.other_argument, t.end_not_started]], "the first two runs")
        failed = runs[2][2] if len(runs[2]) > 2 else ""
        check(failed.startswith(t.manifest_failed(other_url)) and "404" in failed,
              f"the other command line's reason: {failed!r}")
        expect_eq(runs[2][:2] + runs[2][3:],
                  [other_lobby, t.check_line(other_url), t.nothing_to_do, t.end_check_failed,
                   t.other_update_id, t.end_installed(1)], "the other run and the first's end")
        expect_eq(runs[3], [t.other_argument, check_line, t.nothing_to_do,
                            t.end_nothing_to_do], "the run after the first")


def other_id(f):
    """2001: the lobby is told of the installation and left open; the site and the download
    folder come from the updater's own INI file."""
    t = f.texts
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_installed("changed.txt", "version 1\n")
    f.put_client("changed.txt", "version 2\n")
    f.put_client("Pelluvar.exe", "the next updater\n")
    f.publish()
    f.serve()
    # login.ini's host has nothing listening: the own INI file's site1 wins.
    unused = socket.socket()
    unused.bind(("127.0.0.1", 0))
    f.write_login_ini(f"127.0.0.1:{unused.getsockname()[1]}", name=OTHER_PLATFORM)
    unused.close()
    f.write_own_ini(f"[Download]\r\nsite1=http://127.0.0.1:{f.server.port}\r\n"
                    "[Setup]\r\nTempDir=Downloads\r\n")
    f.start_lobby()

    run = f.run_updater((t.other_argument,))
    expect_eq(run.returncode, 0, "the updater's exit code")
    check(os.path.isdir(os.path.join(f.install, "Downloads")), "the download folder")
    check(not os.path.exists(os.path.join(f.install, "Update")), "no Update folder")
    expect_eq(f.contents("changed.txt"), b"version 2\n", "changed.txt")
    expect_eq(f.contents("Pelluvar.exe"), f.updater_bytes, "the running updater")
    expect_eq(f.contents("Pelluvar.EX_"), b"the next updater\n", "the next updater")
    check(wait_until(lambda: f.lobby_messages() != []), "the lobby was told")
    expect_eq(f.lobby_messages(), [t.installed_message], "the lobby's messages")
    check(f.lobby.poll() is None, "the lobby is still running")
    expect_eq(f.install_processes(), [], "lobbies started from the install folder")
    expect_eq(f.log_runs(OTHER_PLATFORM),
              [[t.other_argument, t.check_line(f.manifest_url()), t.other_update_id,
                t.end_installed(2)]], "the log")


def signed_tree(f):
    """The publisher signs the tree and the client holds the key; a manifest changed after
    signing, an older release served again and another manifest of the tree served at the
    lobby's address are not taken."""
    t = f.texts
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_client("Quenloft131.exe", f.lobby_exe("2.0"))
    f.put_installed("changed.txt", "changed, version 1\r\n")
    f.put_client("changed.txt", "changed, version 2\r\n")
    key = os.path.join(f.work, "signing.key")
    keygen = subprocess.run([f.args.publish, "keygen", key], check=True, capture_output=True,
                            text=True)
    public_key = keygen.stdout.splitlines()[0]
    subprocess.run([f.args.publish, "publish", f.client, f.server_root, "--no-content", "--name",
                    "Quenloft",
                    "--version", "1.0", "--sign", key], check=True)
    f.serve()
    f.write_own_ini(f"[Security]\r\nManifestKey={public_key}\r\n")
    f.start_lobby()

    run = f.run_updater()
    expect_eq(run.returncode, 0, "the updater's exit code")
    expect_eq(f.contents("changed.txt"), b"changed, version 2\r\n", "changed.txt")
    expect_eq(f.contents("Quenloft.exe"), f.lobby_exe("2.0"), "the lobby")
    expect_eq(f.server.count("/update1916/xml/Quenloft.xml.sig"), 1, "requests of the signature")
    check(wait_until(lambda: f.install_processes()), "the lobby was started again")
    f.stop_install_processes()

    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    manifest = os.path.join(f.server_root, "update1916/xml/Quenloft.xml")
    with open(manifest, "rb") as m:
        xml = m.read()
    with open(manifest + ".sig", "rb") as m:
        first_sig = m.read()
    check(b'<manifest name="Quenloft" serial="1">' in xml, "the first release's name and serial")
    with open(manifest, "wb") as m:
        m.write(xml.replace(b"</manifest>", b" </manifest>"))
    boxed = f.run_updater_reading_box()
    out = boxed.stdout.decode("utf-8", "replace")
    print(out, flush=True)
    check(out.startswith(f"caption: {t.manifest_caption}\ntext: {t.manifest_text}\n"),
          f"the box of a changed manifest: {out!r}")
    expect_eq(f.contents("Quenloft.exe"), f.lobby_exe("1.0"), "the lobby, not updated")

    # A second release is taken; then the first, with its valid signature, is served again (a
    # rollback): refused, logged with both serials, nothing installed.
    f.put_client("changed.txt", "changed, version 3\r\n")
    subprocess.run([f.args.publish, "publish", f.client, f.server_root, "--no-content", "--name",
                    "Quenloft",
                    "--version", "2.0", "--sign", key], check=True)
    run = f.run_updater()
    expect_eq(run.returncode, 0, "the updater's exit code, second release")
    expect_eq(f.contents("changed.txt"), b"changed, version 3\r\n", "changed.txt, second release")
    check(wait_until(lambda: f.install_processes()), "the lobby was started again")
    f.stop_install_processes()
    with open(manifest, "rb") as m:
        second_xml = m.read()
    with open(manifest + ".sig", "rb") as m:
        second_sig = m.read()
    with open(manifest, "wb") as m:
        m.write(xml)
    with open(manifest + ".sig", "wb") as m:
        m.write(first_sig)
    boxed = f.run_updater_reading_box()
    out = boxed.stdout.decode("utf-8", "replace")
    print(out, flush=True)
    check(out.startswith(f"caption: {t.manifest_caption}\ntext: {t.manifest_text}\n"),
          f"the box of a replayed manifest: {out!r}")
    expect_eq(f.contents("changed.txt"), b"changed, version 3\r\n", "changed.txt, not rolled back")
    last = f.log_runs()[-1]
    check(any("serial 1, already seen 2" in line for line in last),
          f"the refusal's log line names both serials: {last!r}")

    # The same key signs a game's manifest of the tree at serial 12; served at the lobby's
    # address with its valid signature, it is refused, installs nothing and leaves the lobby's
    # serial where it was, so the lobby's next release is taken.
    with open(manifest, "wb") as m:
        m.write(second_xml)
    with open(manifest + ".sig", "wb") as m:
        m.write(second_sig)
    game_client = os.path.join(f.work, "game-client")
    f.put(game_client, "game.dat", "the game's file\r\n")
    game = os.path.join(f.server_root, "update1916/xml/Game.xml")
    with open(game, "wb") as m:
        m.write(b'<manifest serial="11"><filelist/></manifest>\n')
    subprocess.run([f.args.publish, "publish", game_client, f.server_root, "--no-content", "--name",
                    "Game", "--version", "1.0", "--sign", key], check=True)
    memory = os.path.join(f.install, "Update", "ManifestSerials.dat")
    with open(memory, "rb") as m:
        remembered = m.read()
    check(b"\n2 Quenloft\n" in remembered, f"the lobby's serial remembered: {remembered!r}")
    shutil.copyfile(game, manifest)
    shutil.copyfile(game + ".sig", manifest + ".sig")
    boxed = f.run_updater_reading_box()
    out = boxed.stdout.decode("utf-8", "replace")
    print(out, flush=True)
    check(out.startswith(f"caption: {t.manifest_caption}\ntext: {t.manifest_text}\n"),
          f"the box of another name's manifest: {out!r}")
    expect_eq(f.contents("game.dat"), None, "the game's file, not installed")
    with open(memory, "rb") as m:
        expect_eq(m.read(), remembered, "the serial memory")
    last = f.log_runs()[-1]
    check(any(t.manifest_unsigned(f.manifest_url()) in line and
              "a manifest signed for another name: Game, asked for Quenloft (serial 12)" in line
              for line in last),
          f"the refusal's log line names both names: {last!r}")
    with open(manifest, "wb") as m:
        m.write(second_xml)
    with open(manifest + ".sig", "wb") as m:
        m.write(second_sig)
    f.put_client("changed.txt", "changed, version 4\r\n")
    subprocess.run([f.args.publish, "publish", f.client, f.server_root, "--no-content", "--name",
                    "Quenloft", "--version", "3.0", "--sign", key], check=True)
    run = f.run_updater()
    expect_eq(run.returncode, 0, "the updater's exit code, third release")
    expect_eq(f.contents("changed.txt"), b"changed, version 4\r\n", "changed.txt, third release")
    check(wait_until(lambda: f.install_processes()), "the lobby was started again")
    f.stop_install_processes()


def deep_folder(f):
    """An install folder of 237 characters, where every file's own path fits in Windows' 259
    but its usual temporary path under Update\\ would not: every file is updated. In one of
    242, files whose own paths fit but no temporary path does are left out, and the player is
    told."""
    t = f.texts
    names = ["cards-2024.pak1", "data/deck-1.bin"]
    for name in names:
        f.put_client(name, test_bytes(4000 + len(name), 9))
    f.publish()
    f.serve()
    base = f.install

    def move_to(length):
        folder = os.path.join(base, "d" * (length - len(windows_path(base)) - 1))
        os.makedirs(folder)
        check(len(windows_path(folder)) == length, f"an install folder of {length} characters")
        for name in ("Pelluvar.exe", "libgcrypt-20.dll", "libgpg-error-0.dll"):
            shutil.copy(os.path.join(f.args.bin, name), os.path.join(folder, name))
        f.install = folder
        f.updater = os.path.join(folder, "Pelluvar.exe")
        f.write_login_ini(f"127.0.0.1:{f.server.port}")

    move_to(237)
    run = f.run_updater((t.other_argument,))
    expect_eq(run.returncode, 0, "the updater's exit code")
    for name in names:
        check(len(windows_path(os.path.join(f.install, *name.split("/")))) <= 259,
              f"{name}'s own path fits")
        expect_eq(f.contents(name), test_bytes(4000 + len(name), 9), name)
    runs = f.log_runs()
    expect_eq(runs[-1][-1:], [t.end_installed(2)], "the log's last line")

    # Five characters deeper the eight letters no longer fit either: only a file whose usual
    # temporary path fits is installed.
    move_to(242)
    f.put_client("a.txt", "a\r\n")
    f.publish()
    boxed = f.run_updater_reading_box((t.other_argument,))
    out = boxed.stdout.decode("utf-8", "replace")
    print(out, flush=True)
    expect_eq(out, f"caption: {t.error_caption}\ntext: {fill(t.left_out_box, 2)}\nexit: 0\n",
              "the box of files left out")
    expect_eq(f.contents("a.txt"), b"a\r\n", "a.txt")
    for name in names:
        expect_eq(f.contents(name), None, f"{name}, deeper")
    runs = f.log_runs()
    expect_eq(runs[-1][-1:], [t.end_installed(1, left_out=2)],
              "the log's last line, deeper")


def cancel(f):
    """Cancel during a download (Escape, on the dialog that has the keyboard), with other
    packages fetched ahead of their turn: the window closes, nothing is installed, and what is
    left in the download folder is whole."""
    t = f.texts
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_client("big.bin", test_bytes(300000, 7))
    f.put_client("later.txt", "fetched ahead, never installed\n")
    f.put_client("last.bin", test_bytes(90000, 8))
    f.publish()
    f.serve()
    f.server.set_rules([{"path": "*/big.bin.tl", "stall_after": 60000},
                        {"path": "*/last.bin.tl", "stall_after": 20000}])
    f.start_lobby()

    watch = f.watch_windows()
    updater = f.start_updater()
    try:
        check(wait_until(lambda: all(f.server.count(f"/update1916/7Zip/{name}.tl") > 0
                                     for name in ("big.bin", "later.txt", "last.bin"))),
              "the three downloads started")
        windows = f.window_found(watch)
        if check(windows != [], "the update dialog is shown"):
            f.press_key(windows[0], "Escape")
        # The transfers waiting on a silent server are cut off.
        expect_eq(updater.wait(timeout=RUN_SECONDS), 0, "the updater's exit code")
    finally:
        if updater.poll() is None:
            updater.kill()
            updater.wait()
    for name in ("big.bin", "later.txt", "last.bin"):
        expect_eq(f.contents(name), None, name)
    left = sorted(os.path.relpath(os.path.join(d, n), f.install)
                  for d, _, names in os.walk(os.path.join(f.install, "Update")) for n in names)
    check(set(left) <= {"Update/DigestCache.dat", "Update/later.txt.dtm"},
          f"only whole files are left in the download folder: {left}")
    if "Update/later.txt.dtm" in left:
        expect_eq(f.contents("Update/later.txt.dtm"), b"fetched ahead, never installed\n",
                  "the file fetched ahead")
    expect_eq(f.lobby_messages(), [t.close_message], "the lobby's messages")
    expect_eq(f.install_processes(), [], "lobbies started from the install folder")
    expect_eq(f.log_runs(), [[t.argument, t.check_line(f.manifest_url()), t.update_id,
                              t.end_cancelled]], "the log")


# Command lines the lobby never gives: none at all, no update id, an id that is no update, an id
# alone, another lobby's name, and names that would leave the manifests' folder. Each with how
# the run ends and, when a manifest is asked for, the path as the server receives it.
COMMAND_LINES = [
    ((), "no lobby", None),
    (("abc",), "refused", None),
    (("0Quenloft",), "refused", None),
    (("2001",), "no manifest", "/update1916/xml/.xml"),
    (("2001Other",), "no manifest", "/update1916/xml/Other.xml"),
    (("6000../../etc/passwd",), "no manifest", "/update1916/xml/..%2F..%2Fetc%2Fpasswd.xml"),
    (("2001Quenloft?x=1#frag",), "no manifest", "/update1916/xml/Quenloft%3Fx%3D1%23frag.xml"),
    (("2001a\\b%2e",), "no manifest", "/update1916/xml/a%5Cb%252e.xml"),
]


def command_lines(f):
    """Each odd command line ends in its box: the lobby never started, a bad command line, or
    the manifest that the server does not have. Nothing is installed and the lobby is never
    asked to close."""
    t = f.texts
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_client("changed.txt", "version 2\n")
    f.publish()
    f.serve()
    f.start_lobby()
    for done, (args, how, raw_path) in enumerate(COMMAND_LINES, 1):
        label = " ".join(args) or "no command line"
        print(f"-- {label}", flush=True)
        asked = len(f.server.raw_requests())
        run = f.run([f.args.box_reader, "--timeout", str(WAIT_SECONDS), "--run",
                     windows_path(f.updater), *args], "box-reader")
        out = run.stdout.decode("utf-8", "replace")
        print(out, flush=True)
        runs = f.log_runs()
        expect_eq(len(runs), done, f"{label}: the log's runs")
        last = runs[-1] if runs else []
        if how == "no lobby":
            box = (t.own_caption, t.no_lobby)
            expect_eq(last, ["", t.no_lobby, t.end_not_started], f"{label}: the log")
        elif how == "refused":
            box = (t.own_caption, t.bad_command_line)
            expect_eq(last, [*args, t.end_not_started], f"{label}: the log")
        else:
            box = (t.manifest_caption, t.manifest_text)
            url = f"http://127.0.0.1:{f.server.port}{raw_path}"
            expect_eq(f.server.raw_requests()[asked:], [raw_path], f"{label}: the requests")
            expect_eq(last[:2], [*args, t.check_line(url)], f"{label}: the log's first lines")
            check(len(last) == 5 and last[2].startswith(t.manifest_failed(url))
                  and "404" in last[2], f"{label}: the log's reason: {last}")
            expect_eq(last[3:], [t.nothing_to_do, t.end_check_failed], f"{label}: the log's end")
        if how != "no manifest":
            expect_eq(f.server.raw_requests()[asked:], [], f"{label}: the requests")
        expect_eq(out, f"caption: {box[0]}\ntext: {box[1]}\nexit: 0\n", f"{label}: the box")
    expect_eq(f.contents("changed.txt"), None, "changed.txt")
    expect_eq(f.lobby_messages(), [], "the lobby's messages")
    check(f.lobby.poll() is None, "the lobby is still running")


def error_caption(f):
    """A package answered with 404, first under the default caption, then under the one the
    own INI file's [messages] ErrorMsg gives: nothing is installed either time, and the second
    run takes what the first left in the download folder without fetching it again."""
    t = f.texts
    # The operator's words, which the box shows as they are.
    caption = "下载失败，请稍后再试"
    cases = [(None, t.error_caption), (f"[messages]\r\nErrorMsg={caption}\r\n", caption)]
    f.put_installed("a.txt", "a, version 1\n")
    f.put_client("a.txt", "a, version 2\n")
    f.put_client(FAILED_PACKAGE, "b, version 2\n")
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.publish()
    f.serve()
    f.server.set_rules([{"path": f"*/{FAILED_PACKAGE}.tl", "status": 404,
                         "body": "<html>no such package here</html>"}])
    for done, (own_ini, expected) in enumerate(cases, 1):
        label = "ErrorMsg" if own_ini else "the default caption"
        if own_ini:
            f.write_own_ini(own_ini)
        f.start_lobby()
        run = f.run_updater_reading_box()
        out = run.stdout.decode("utf-8", "replace")
        print(out, flush=True)
        expect_eq(out, f"caption: {expected}\ntext: {t.failed_text}\nexit: 0\n",
                  f"{label}: the failure box")
        expect_eq(f.contents("a.txt"), b"a, version 1\n", f"{label}: a.txt")
        expect_eq(f.contents(FAILED_PACKAGE), None, f"{label}: {FAILED_PACKAGE}")
        expect_eq(f.contents("Update/a.txt.dtm"), b"a, version 2\n", f"{label}: a.txt, waiting")
        expect_eq(f.lobby_messages()[-1:], [t.close_message], f"{label}: the lobby's messages")
        expect_eq(f.install_processes(), [], f"{label}: lobbies started from the install folder")
        runs = f.log_runs()
        expect_eq(len(runs), done, f"{label}: the log's runs")
        last = runs[-1] if runs else []
        expect_eq(last[:3], [t.argument, t.check_line(f.manifest_url()), t.update_id],
                  f"{label}: the log's first lines")
        # The error status itself fails the file, whatever page comes with it.
        status = fill(t.text["kLogErrorStatus"], 404)
        check(len(last) == 5 and last[3].startswith(status.split("{}")[0])
              and last[3].endswith(f"/{FAILED_PACKAGE}.tl"),
              f"{label}: the log names the status and the package: {last}")
        expect_eq(last[4:], [t.end_failed], f"{label}: the log's last line")
    expect_eq(f.server.count("/update1916/7Zip/a.txt.tl"), 1, "requests of a.txt")


# The client of the runs that are killed or closed midway: each file's installed version and
# the one the server publishes.
SURVIVORS = [
    ("a.txt", b"a, version 1\n", b"a, version 2\n"),
    ("big.bin", test_bytes(150000, 1), test_bytes(160000, 2)),
    ("data/c.dat", b"c, version 1\n", b"c, version 2, longer\n"),
    ("e.txt", b"e, version 1\n", b"e, version 2\n"),
]


def put_survivors(f):
    for name, old, new in SURVIVORS:
        f.put_installed(name, old)
        f.put_client(name, new)


def installed_files(f):
    return sorted(os.path.relpath(os.path.join(d, n), f.install).replace(os.sep, "/")
                  for d, _, names in os.walk(f.install) for n in names)


def expect_old_or_new(f, label):
    """Each installed file is one of its two versions, whole; nothing but the updater's own
    files and what waits in the download folder is left beside them."""
    for name, old, new in SURVIVORS:
        now = f.contents(name)
        check(now in (old, new), f"{label}: {name} is neither version "
              f"({'missing' if now is None else len(now)} bytes)")
    own = {"Pelluvar.exe", "libgcrypt-20.dll", "libgpg-error-0.dll", f.texts.log_name,
           "login.ini"}
    published = {name for name, _, _ in SURVIVORS}
    for name in installed_files(f):
        if name.startswith("Update/"):
            check(name.endswith(".dtm") or name.startswith("Update/DigestCache.dat"),
                  f"{label}: {name} was left in the download folder")
        else:
            check(name in own or name in published, f"{label}: {name} was left behind")


def expect_converges(f):
    """A run to its end with nothing in the way installs exactly the client."""
    f.server.set_rules([])
    run = f.run_updater((f.texts.other_argument,), name="converging")
    expect_eq(run.returncode, 0, "the converging run's exit code")
    for name, _, new in SURVIVORS:
        expect_eq(f.contents(name), new, f"{name} after the converging run")
    left = [n for n in installed_files(f) if n.startswith("Update/")]
    check(all(n.startswith("Update/DigestCache.dat") for n in left),
          f"the download folder after the converging run: {left}")


# Where a run is killed: each point's rule that holds the run there, and the request that
# says the run has reached it.
KILL_POINTS = [
    ("while the manifest is fetched",
     {"path": "/update1916/xml/Quenloft.xml", "stall_headers": True},
     "/update1916/xml/Quenloft.xml"),
    ("in the middle of a package", {"path": "*/big.bin.tl", "stall_after": 30000},
     "/update1916/7Zip/big.bin.tl"),
    # The other packages arrived whole in the run before, and wait in the download folder.
    ("waiting for the answers", {"path": "*/7Zip/*", "stall_headers": True},
     "/update1916/7Zip/big.bin.tl"),
]


def killed(f):
    """The updater's process killed (as the task manager ends it) while the manifest comes,
    in the middle of a package and while the packages' answers are awaited: every installed file is
    whole, old or new, and the next run installs exactly the client."""
    t = f.texts
    put_survivors(f)
    f.publish()
    f.serve()
    for label, rule, request in KILL_POINTS:
        print(f"-- {label}", flush=True)
        f.server.set_rules([rule])
        before = f.server.count(request)
        updater = f.start_updater((t.other_argument,))
        check(wait_until(lambda: f.server.count(request) > before), f"{label}: {request} asked")
        f.stop_install_processes()
        updater.wait(timeout=RUN_SECONDS)
        expect_old_or_new(f, label)
    expect_converges(f)


def resumed(f):
    """A run killed in the middle of a large package keeps what arrived; the next run asks for
    the rest alone (Range with If-Range, through WinINet) and installs the whole file."""
    t = f.texts
    big = test_bytes(3 << 20, 11)
    f.put_client("big.pak", big)
    f.publish()
    f.serve()
    package = "/update1916/7Zip/big.pak.tl"
    f.server.set_rules([{"path": "*/big.pak.tl", "stall_after": 1 << 20}])
    kept = os.path.join(f.install, "Update", "big.pak.dtm.part")
    updater = f.start_updater((t.other_argument,))
    check(wait_until(lambda: os.path.exists(kept) and os.path.getsize(kept) >= 1 << 20),
          "a megabyte of the package was kept")
    f.stop_install_processes()
    updater.wait(timeout=RUN_SECONDS)
    kept_size = os.path.getsize(kept)
    f.server.set_rules([])
    run = f.run_updater((t.other_argument,), name="resuming")
    expect_eq(run.returncode, 0, "the resuming run's exit code")
    expect_eq(f.contents("big.pak"), big, "big.pak")
    expect_eq(f.server.ranges(package), [None, f"bytes={kept_size}-"], "the package's ranges")
    expect_eq(os.path.exists(kept), False, "the kept bytes after the whole package")


def resume_refused(f):
    """Kept bytes that cannot be continued cost no run: bytes that make another file (the rest
    is answered, the file fails its digest, and the whole package follows), a name of the
    version that no server should be sent back (20,000 characters), and a range that the server
    answers with 500; each time the file is installed in that one run."""
    t = f.texts
    big = test_bytes(3 << 20, 12)
    f.put_client("big.pak", big)
    f.publish()
    f.serve()
    package = "/update1916/7Zip/big.pak.tl"
    path = os.path.join(f.server_root, "update1916", "7Zip", "big.pak.tl")
    with open(path, "rb") as p:
        whole = p.read()
    st = os.stat(path)
    etag = '"%x-%x"' % (st.st_mtime_ns, len(whole))
    half = len(whole) // 2
    kept = os.path.join(f.install, "Update", "big.pak.dtm.part")
    cases = [
        ("bytes that make another file", b"x" * half, etag, [],
         [f"bytes={half}-", None]),
        ("a name no server should be sent back", whole[:half], '"' + "e" * 19998 + '"', [],
         [None]),
        ("a range answered with 500", whole[:half], etag,
         [{"path": "*/big.pak.tl", "ranged_only": True, "status": 500, "body": "no ranges"}],
         [f"bytes={half}-", None]),
    ]
    for label, kept_bytes, identity, rules, ranges in cases:
        print(f"-- {label}", flush=True)
        if os.path.exists(os.path.join(f.install, "big.pak")):
            os.remove(os.path.join(f.install, "big.pak"))
        os.makedirs(os.path.dirname(kept), exist_ok=True)
        with open(kept, "wb") as k:
            k.write(kept_bytes)
        with open(kept + ".id", "w", encoding="ascii", newline="") as k:
            k.write(f"{identity}\n{len(whole)}\n")
        f.server.set_rules(rules)
        asked_before = len(f.server.ranges(package))
        run = f.run_updater((t.other_argument,), name="resume-refused")
        expect_eq(run.returncode, 0, f"{label}: the exit code")
        expect_eq(f.contents("big.pak"), big, f"{label}: big.pak")
        expect_eq(f.server.ranges(package)[asked_before:], ranges, f"{label}: the ranges")
        expect_eq(os.path.exists(kept), False, f"{label}: the kept bytes")


def patched(f):
    """A lobby update of a file that changed a little since the installed version: the Windows
    build fetches its patch (the installed file as the LZMA SDK decoder's first window) instead
    of the package; with the patch damaged on the server, the whole package in the same run."""
    t = f.texts
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_client("Quenloft.exe", f.lobby_exe("1.0"))
    old = test_bytes(150000, 21) + b"t" * 150000
    new = bytearray(old)
    new[70000:70004] = b"2.0!"
    new = bytes(new) + test_bytes(3000, 22)
    f.put_client("data/table.pak", old)
    f.publish()
    f.put_client("data/table.pak", new)
    f.publish()
    f.serve()
    old_md5, new_md5 = hashlib.md5(old).hexdigest(), hashlib.md5(new).hexdigest()
    patch = f"/update1916/patch/{new_md5}/{old_md5}.tl"
    package = "/update1916/7Zip/data/table.pak.tl"
    patch_file = os.path.join(f.server_root, *patch.split("/"))
    check(os.path.getsize(patch_file) < len(new) // 20, "the patch is small beside the file")

    for damaged in (False, True):
        label = "with the patch damaged" if damaged else "with the patch"
        f.put_installed("data/table.pak", old)
        if damaged:
            with open(patch_file, "r+b") as p:
                p.seek(os.path.getsize(patch_file) // 2)
                p.write(b"\xff\x00\xff")
        f.start_lobby()
        run = f.run_updater(name="updater-damaged" if damaged else "updater")
        expect_eq(run.returncode, 0, f"the updater's exit code {label}")
        check(wait_until(lambda: f.lobby.poll() is not None), "the lobby ended when asked")
        expect_eq(f.contents("data/table.pak"), new, f"the table {label}")
        expect_eq(f.server.count(patch), 2 if damaged else 1, f"requests of the patch {label}")
        expect_eq(f.server.count(package), 1 if damaged else 0, f"requests of the package {label}")
        check(wait_until(lambda: f.install_processes()), "the lobby was started again")
        f.stop_install_processes()

    runs = f.log_runs()
    ended = t.end_installed(1)
    expect_eq(runs[0], [t.argument, t.check_line(f.manifest_url()), t.update_id, ended],
              "the log of the run with the patch")
    expect_eq(len(runs), 2, "the runs")
    if len(runs) == 2:
        expect_eq(runs[1][:3] + runs[1][4:],
                  [t.argument, t.check_line(f.manifest_url()), t.update_id, ended],
                  "the log of the run with the damaged patch")
        patch_failed = fill(t.text["kLogPatchFailed"], "").split("{}")[0]
        check(runs[1][3].startswith(patch_failed + f"http://127.0.0.1:{f.server.port}{patch}: "),
              f"the fallback is logged: {runs[1][3]}")


def by_content(f):
    """Packages at their addresses by content: fetched there (where caches may answer, so the
    request carries no no-cache), and a package missing there by its name, logged."""
    t = f.texts
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_client("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_client("cards.pak", test_bytes(40000, 31))
    f.put_client("rules.txt", "rules, version 2\r\n")
    f.publish(by_content=True)
    f.serve()
    cards = f"/update1916/content/{hashlib.md5(test_bytes(40000, 31)).hexdigest()}.tl"
    rules_md5 = hashlib.md5(b"rules, version 2\r\n").hexdigest()
    rules = f"/update1916/content/{rules_md5}.tl"
    os.remove(os.path.join(f.server_root, *rules.split("/")))

    run = f.run_updater((t.other_argument,))
    expect_eq(run.returncode, 0, "the updater's exit code")
    expect_eq(f.contents("cards.pak"), test_bytes(40000, 31), "cards.pak")
    expect_eq(f.contents("rules.txt"), b"rules, version 2\r\n", "rules.txt")
    expect_eq(f.server.count(cards), 1, "requests of cards.pak by its content")
    expect_eq(f.server.count("/update1916/7Zip/cards.pak.tl"), 0, "requests of cards.pak by name")
    expect_eq(f.server.count(rules), 1, "requests of rules.txt by its content")
    expect_eq(f.server.count("/update1916/7Zip/rules.txt.tl"), 1, "requests of rules.txt by name")
    caching = {e["path"]: e["cache_control"] for e in f.server.entries()}
    expect_eq(caching[cards], None, "Cache-Control of a package by its content")
    expect_eq(caching["/update1916/7Zip/rules.txt.tl"], "no-cache",
              "Cache-Control of a package by its name")
    expect_eq(caching["/update1916/xml/Quenloft.xml"], "no-cache", "Cache-Control of the manifest")
    base = f"http://127.0.0.1:{f.server.port}"
    expect_eq(f.log_runs(), [[t.other_argument, t.check_line(f.manifest_url()), t.other_update_id,
                              fill(t.text["kLogContentMissing"], base + rules,
                                   base + "/update1916/7Zip//rules.txt.tl"),
                              t.end_installed(2)]], "the log")


class LogPipe:
    """A named pipe in the log's place, opened here first so that the updater opens its end
    without waiting. Filled to the last byte, it holds the next line the updater writes (and
    the thread writing it) until it is read."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path, 0o600)
        self.read_end = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.text = b""
        self.filler = 0

    def drain(self):
        while True:
            try:
                block = os.read(self.read_end, 65536)
            except BlockingIOError:
                return
            if not block:
                return
            self.text += block

    def fill(self):
        write_end = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
        for size in (4096, 1):
            while True:
                try:
                    self.filler += os.write(write_end, b"#" * size)
                except BlockingIOError:
                    break
        os.close(write_end)

    def read_to_end(self, seconds=RUN_SECONDS):
        """What the updater wrote, once it has closed its end (within seconds: an updater held
        by a box never does), without the filler."""
        before = len(self.text)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.read_end], [], [], 0.5)
            if not readable:
                continue
            block = os.read(self.read_end, 65536)
            if not block:
                break
            self.text += block
        else:
            check(False, "the updater closed the log")
        check(self.text[before:before + self.filler] == b"#" * self.filler,
              "the log pipe's filler came first")
        self.text = self.text[:before] + self.text[before + self.filler:]
        return self.text

    def close(self):
        os.close(self.read_end)
        os.remove(self.path)


def with_wrong_digest(f, name, new_bytes):
    """Makes the published manifest promise another name than its package holds: the
    installation pass rejects that file and writes a line about it. Returns the manifest's
    path and its good bytes."""
    manifest = os.path.join(f.server_root, "update1916/xml/Quenloft.xml")
    with open(manifest, "rb") as m:
        good = m.read()
    digest = f'md5="{hashlib.md5(new_bytes).hexdigest()}"'.encode()
    check(digest in good, f"the manifest holds {name}'s digest")
    with open(manifest, "wb") as m:
        m.write(good.replace(digest, b'md5="0123456789abcdef0123456789abcdef"', 1))
    return manifest, good


def killed_installing(f):
    """The updater killed in the middle of the installation pass, held there by a log that
    is full when the pass writes about a file whose digest is wrong: the files moved before
    are new, those after are old, each whole, and the next run installs exactly the client."""
    t = f.texts
    put_survivors(f)
    f.publish()
    manifest, good = with_wrong_digest(f, "data/c.dat", SURVIVORS[2][2])
    f.serve()
    resume = os.path.join(f.work, "resume")
    f.server.set_rules([{"path": "*/e.txt.tl", "stall_headers": True, "resume_when": resume}])
    log = LogPipe(os.path.join(f.install, t.log_name))
    updater = f.start_updater((t.other_argument,))
    try:
        # Every line before the installation is written while the last package is held.
        check(wait_until(lambda: f.server.count("/update1916/7Zip/e.txt.tl") > 0),
              "the last package asked")
        log.drain()
        log.fill()
        open(resume, "w").close()
        check(wait_until(lambda: f.contents("big.bin") == SURVIVORS[1][2]), "big.bin installed")
        f.stop_install_processes()
        updater.wait(timeout=RUN_SECONDS)
    finally:
        if updater.poll() is None:
            updater.kill()
            updater.wait()
        log.close()
    expect_old_or_new(f, "killed while installing")
    expect_eq(f.contents("a.txt"), SURVIVORS[0][2], "a.txt, moved before")
    expect_eq(f.contents("e.txt"), SURVIVORS[3][1], "e.txt, not reached")
    with open(manifest, "wb") as m:
        m.write(good)
    expect_converges(f)


# How the window is closed while the installation pass runs: by the window's close (Alt+F4,
# which the system turns into WM_CLOSE), or by Cancel (Escape) once the downloads are over.
CLOSES = [("WM_CLOSE", "alt+F4"), ("Cancel after the downloads", "Escape")]


def closed_installing(f):
    """The window closed while the installation pass runs: the pass finishes its moves, the
    window closes at once when it has, and the lobby is not started again."""
    t = f.texts
    for label, key in CLOSES:
        print(f"-- {label}", flush=True)
        shutil.rmtree(os.path.join(f.install, "Update"), ignore_errors=True)
        f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
        f.put_installed("a.txt", "a, version 1\n")
        f.put_client("a.txt", "a, version 2\n")
        f.put_installed("b.dat", "b, version 1\n")
        f.put_client("b.dat", "b, version 2\n")
        f.publish()
        with_wrong_digest(f, "b.dat", b"b, version 2\n")
        if not f.server:
            f.serve()
        resume = os.path.join(f.work, "resume")
        if os.path.exists(resume):
            os.remove(resume)
        f.server.set_rules([{"path": "*/b.dat.tl", "stall_after": 22, "resume_when": resume}])
        f.start_lobby()

        log = LogPipe(os.path.join(f.install, t.log_name))
        fetched = f.server.count("/update1916/7Zip/b.dat.tl")
        watch = f.watch_windows()
        updater = f.start_updater()
        try:
            # a.txt is fetched and b.dat is under way: the user-interface thread has written
            # all it writes, and the worker writes nothing until the installation pass.
            check(wait_until(lambda: f.server.count("/update1916/7Zip/b.dat.tl") > fetched),
                  f"{label}: b.dat asked")
            windows = f.window_found(watch)
            log.drain()
            log.fill()
            open(resume, "w").close()
            check(wait_until(lambda: f.contents("a.txt") == b"a, version 2\n"),
                  f"{label}: a.txt installed")
            if check(windows != [], f"{label}: the update dialog is shown"):
                f.press_key(windows[0], key)
            text = log.read_to_end()
            # A box would keep the updater from ending.
            expect_eq(updater.wait(timeout=RUN_SECONDS), 0, f"{label}: the updater's exit code")
        finally:
            if updater.poll() is None:
                updater.kill()
                updater.wait()
            log.close()
        expect_eq(f.contents("b.dat"), b"b, version 1\n", f"{label}: b.dat")
        # It failed its digest, so it could never be installed: it is not kept.
        expect_eq(f.contents("Update/b.dat.dtm"), None, f"{label}: b.dat, not kept")
        expect_eq(f.lobby_messages()[-1:], [t.close_message], f"{label}: the lobby's messages")
        expect_eq(f.install_processes(), [], f"{label}: lobbies started from the install folder")
        dtm = f.windows_temporary("b.dat")
        expect_eq(f.log_runs(data=text),
                  [[t.argument, t.check_line(f.manifest_url()), t.update_id,
                    fill(t.text["kLogDigestMismatch"], dtm), *t.left_out(2, 1, 0),
                    t.end_installed(1, left_out=1)]], f"{label}: the log")


# A lobby that does not close when asked (one that answers but keeps its window, one that never
# answers), and how the player ends the wait: Cancel (Escape) or the window's close (Alt+F4).
LOBBY_STAYS = [
    ("answers but keeps its window, cancelled", "keep", "Escape"),
    ("answers but keeps its window, closed", "keep", "alt+F4"),
    ("never answers, cancelled", "never", "Escape"),
    ("never answers, closed", "never", "alt+F4"),
]


def lobby_stays(f):
    """While the lobby is asked to close, the dialog is shown and answers the player: Cancel or
    the window's close ends the run at once, with nothing fetched or changed and no lobby
    started."""
    t = f.texts
    f.put_installed("Quenloft.exe", f.lobby_exe("1.0"))
    f.put_client("Quenloft.exe", f.lobby_exe("2.0"))
    f.put_client("data.bin", test_bytes(20000, 3))
    f.publish()
    f.serve()
    never = os.path.join(f.work, "never")
    for done, (label, lobby, key) in enumerate(LOBBY_STAYS, 1):
        print(f"-- {label}", flush=True)
        if f.lobby and os.path.exists(f.lobby_log):
            os.remove(f.lobby_log)
        f.start_lobby(["--keep-window"] if lobby == "keep" else ["--answer-when", never])
        watch = f.watch_windows()
        updater = f.start_updater()
        try:
            windows = f.window_found(watch)
            check(wait_until(lambda: f.lobby_messages() != []), f"{label}: the lobby was asked")
            if check(windows != [], f"{label}: the update dialog is shown during the wait"):
                f.press_key(windows[0], key)
            # A box would keep the updater from ending.
            expect_eq(updater.wait(timeout=RUN_SECONDS), 0, f"{label}: the updater's exit code")
        finally:
            if updater.poll() is None:
                updater.kill()
                updater.wait()
            f.lobby.kill()
            f.lobby.wait()
        expect_eq(f.server.count("/update1916/7Zip/data.bin.tl"), 0, f"{label}: data.bin asked")
        expect_eq(f.server.count("/update1916/7Zip/Quenloft.exe.tl"), 0,
                  f"{label}: the lobby's package asked")
        expect_eq(f.contents("data.bin"), None, f"{label}: data.bin")
        expect_eq(f.contents("Quenloft.exe"), f.lobby_exe("1.0"), f"{label}: the lobby")
        expect_eq(f.install_processes(), [], f"{label}: lobbies started from the install folder")
        messages = f.lobby_messages()
        check(messages != [] and set(messages) == {t.close_message},
              f"{label}: the lobby's messages: {messages}")
        runs = f.log_runs()
        expect_eq(len(runs), done, f"{label}: the log's runs")
        expect_eq(runs[-1:], [[t.argument, t.check_line(f.manifest_url()), t.update_id,
                               t.end(t.text["kRunEndClosedBeforeLobby"])]], f"{label}: the log")


def manifest_refused(f):
    """Manifests that are not taken: one with an entry naming the updater's own log, one with a
    name that holds a line break, and, with a key in the own INI file, one without its
    signature, one signed by another publisher and one checked with a key that is no key. Each
    run ends in the manifest's box with its reason in the log, and nothing is fetched or
    installed."""
    t = f.texts
    f.put_installed("changed.txt", "version 1\n")
    f.put_client("changed.txt", "version 2\n")
    manifest = os.path.join(f.server_root, "update1916/xml/Quenloft.xml")
    runs_before = []

    def expect_refused(label, named, reason):
        run = f.run_updater_reading_box((t.other_argument,))
        out = run.stdout.decode("utf-8", "replace")
        print(out, flush=True)
        box = fill(t.text["kCheckFailedBox"], named)
        expect_eq(out, f"caption: {t.manifest_caption}\ntext: {box}\nexit: 0\n",
                  f"{label}: the box")
        expect_eq(f.contents("changed.txt"), b"version 1\n", f"{label}: changed.txt")
        runs = f.log_runs()
        expect_eq(len(runs), len(runs_before) + 1, f"{label}: the log's runs")
        runs_before[:] = runs
        last = runs[-1] if runs else []
        url = f.manifest_url()
        check(len(last) == 5 and last[2].startswith(fill(reason, url).split("{}")[0])
              and named in last[2] and last[2].endswith(")"),
              f"{label}: the log's reason: {last}")
        expect_eq([*last[:2], *last[3:]], [t.other_argument, t.check_line(url),
                                           t.nothing_to_do, t.end_check_failed],
                  f"{label}: the log")

    # The log is still the log afterwards, with this run's lines in it.
    f.put_client(t.log_name, "not a log at all\n")
    f.publish()
    f.serve()
    expect_refused("an entry naming the updater's log", t.log_name,
                   t.text["kLogManifestFailedBecause"])

    # An entry whose name ends the log's line and writes a run's end of the server's own: the
    # box and the log show those bytes by their codes, and the log's lines are all its own.
    os.remove(os.path.join(f.client, t.log_name))
    f.publish()
    forged = "2027-01-04 04:00:00  [NOTIC]  " + fill(t.text["kLogRunEnd"],
                                                     fill(t.text["kRunEndInstalled"], "5"))
    with open(manifest, encoding="utf-8") as m:
        xml = m.read()
    check("</filelist>" in xml, "the manifest has a file list")
    with open(manifest, "w", encoding="utf-8") as m:
        m.write(xml.replace("</filelist>", f'<file filename="x&#13;&#10;{forged}" filesize="5" '
                            f'fileversion="1" md5="{"a" * 32}"/></filelist>', 1))
    expect_refused("a name with a line break", "x<0D><0A>" + forged,
                   t.text["kLogManifestFailedBecause"])
    log = f.contents(t.log_name) or b""
    controls = [i for i, byte in enumerate(log) if (byte < 0x20 or byte == 0x7F) and not (
        (byte == 0x0D and log[i + 1:i + 2] == b"\n") or (byte == 0x0A and log[i - 1:i] == b"\r"))]
    expect_eq(controls, [], "control bytes in the log besides its line ends")

    def keygen(name):
        made = subprocess.run([f.args.publish, "keygen", os.path.join(f.work, name)],
                              check=True, capture_output=True, text=True)
        return made.stdout.splitlines()[0]
    public_key = keygen("signing.key")
    other_key = keygen("other.key")
    subprocess.run([f.args.publish, "publish", f.client, f.server_root, "--no-content", "--name",
                    "Quenloft",
                    "--version", "2.0", "--sign", os.path.join(f.work, "signing.key")],
                   check=True)
    with open(manifest + ".sig", "rb") as sig:
        signature = sig.read()
    # Each: the key in the own INI file and whether the signature is served.
    for label, key, signed in [("no signature", public_key, False),
                               ("another publisher's key", other_key, True),
                               ("a key that is no key", public_key[4:], True)]:
        print(f"-- {label}", flush=True)
        f.write_own_ini(f"[Security]\r\nManifestKey={key}\r\n")
        if signed:
            with open(manifest + ".sig", "wb") as sig:
                sig.write(signature)
        elif os.path.exists(manifest + ".sig"):
            os.remove(manifest + ".sig")
        expect_refused(label, "", t.text["kLogManifestUnsigned"])
    expect_eq(f.server.count("/update1916/7Zip/changed.txt.tl"), 0, "requests of changed.txt")


def folder_in_the_way(f):
    """A folder where a file's temporary file belongs (Update\\a.txt.dtm), which stops an
    administrator too: the download fails with the box under its caption, naming the file and
    then the system's words, the log names the path and the cause, and nothing is installed."""
    t = f.texts
    f.put_installed("a.txt", "a, version 1\n")
    f.put_client("a.txt", "a, version 2\n")
    f.publish()
    f.serve()
    os.makedirs(os.path.join(f.install, "Update", "a.txt.dtm"))
    run = f.run_updater_reading_box((t.other_argument,))
    out = run.stdout.decode("utf-8", "replace")
    print(out, flush=True)
    expect_eq(run.returncode, 0, "box-reader's exit code")
    box = fill(t.text["kDownloadFailedBecause"], "a.txt").split("{}")[0]
    text = out[len(f"caption: {t.error_caption}\ntext: "):-len("\nexit: 0\n")]
    # Which file, then what went wrong in the system's words, all in Chinese.
    check(out.startswith(f"caption: {t.error_caption}\ntext: {box}")
          and out.endswith("\nexit: 0\n") and len(text) > len(box) and text.isprintable()
          and not any(c.isascii() and c.isalpha() for c in text.replace("a.txt", "")),
          f"the failure box: {out!r}")
    expect_eq(f.contents("a.txt"), b"a, version 1\n", "a.txt")
    check(os.path.isdir(os.path.join(f.install, "Update", "a.txt.dtm")), "the folder stays")
    runs = f.log_runs()
    expect_eq(len(runs), 1, "the log's runs")
    last = runs[-1] if runs else []
    expect_eq(last[:3], [t.other_argument, t.check_line(f.manifest_url()), t.other_update_id],
              "the log's first lines")
    # The path, then the same words as the box.
    detail = fill(t.text["kLogDownloadFailed"], f"cannot open {f.windows_temporary('a.txt')}: ")
    check(len(last) == 5 and last[3] == detail + text[len(box):],
          f"the log names the path and the cause: {last}")
    expect_eq(last[4:], [t.end(fill(t.text["kRunEndFailed"], text))], "the log's last line")


class Skipped(Exception):
    """A scenario that this machine cannot run, with why."""


def full_disk(f):
    """An install folder on a small disk of its own (a tmpfs mapped as drive P:) with room for
    the small file but not for the big one: the big one's partial decoded file is removed and
    the log names it and the cause, the installed file stays as it was, the rest is installed
    and the player is told; the next run, with room, fetches it again."""
    t = f.texts
    old_big = b"the installed version\n"
    new_big = test_bytes(400000, 6)
    f.put_client("big.bin", new_big)
    f.put_client("small.txt", "a small file\n")
    f.publish()
    disk = os.path.join(f.work, "disk")
    os.makedirs(disk)
    # Room for the updater and its libraries, and a little more, which the filler below takes.
    programs = ("Pelluvar.exe", "libgcrypt-20.dll", "libgpg-error-0.dll")
    size = sum(os.path.getsize(os.path.join(f.args.bin, name)) for name in programs) + (4 << 20)
    mounted = os.geteuid() == 0 and subprocess.run(
        ["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", disk]).returncode == 0
    if not mounted:
        raise Skipped("a disk of its own needs a tmpfs mounted, which this machine refuses "
                      "(not root, or no mount allowed)")
    letter = os.path.join(os.path.dirname(f.args.display_file), "wineprefix", "dosdevices", "p:")
    try:
        if os.path.lexists(letter):
            os.remove(letter)
        os.symlink(disk, letter)
        f.install = os.path.join(disk, "client")
        os.makedirs(f.install)
        for name in programs:
            shutil.copy(os.path.join(f.args.bin, name), os.path.join(f.install, name))
        f.put_installed("big.bin", old_big)
        f.serve()
        # Room left for the small file, the log and the digests, not for the big one.
        filler = os.path.join(disk, "filler")
        room = os.statvfs(disk)
        with open(filler, "wb") as out:
            out.write(b"\0" * (room.f_bavail * room.f_frsize - 96 * 1024))
        installed = "P:\\client"
        run = f.run([f.args.box_reader, "--timeout", str(WAIT_SECONDS), "--run",
                     installed + "\\" + f.texts.product["kUpdaterExe"], t.other_argument],
                    "box-reader")
        out = run.stdout.decode("utf-8", "replace")
        print(out, flush=True)
        expect_eq(out, f"caption: {t.error_caption}\ntext: {fill(t.left_out_box, 1)}\nexit: 0\n",
                  "the box of a file left out")
        expect_eq(f.contents("big.bin"), old_big, "big.bin")
        expect_eq(f.contents("small.txt"), b"a small file\n", "small.txt")
        expect_eq(f.contents("Update/big.bin.dtm"), None, "big.bin's partial decoded file")
        runs = f.log_runs()
        expect_eq(len(runs), 1, "the log's runs")
        last = runs[-1] if runs else []
        dtm = f.windows_temporary("big.bin", installed)
        destination = installed + "\\big.bin"
        decode_failed = fill(t.text["kLogDecodeWriteFailed"], dtm)
        not_moved = fill(t.text["kLogNotMovedBecause"], destination).split("{}")[0]
        expect_eq(last[:4], [t.other_argument, t.check_line(f.manifest_url()),
                             t.other_update_id, t.text["kLogCannotWrite"]],
                  "the log's first lines")
        # The cause is the C runtime's words for the error; Wine's msvcrt has none for a full
        # disk (ERROR_DISK_FULL becomes EINVAL, "Invalid argument"), so only its presence is
        # held to.
        check(len(last) == 9 and last[4].startswith(decode_failed + ": ")
              and len(last[4]) > len(decode_failed + ": ") and last[5].startswith(not_moved),
              f"the log names the file and why: {last}")
        expect_eq(last[6:], [*t.left_out(2, 0, 1), t.end_installed(1, left_out=1)],
                  "the log's last lines")

        # With room again, the next run fetches it.
        os.remove(filler)
        run = f.run([installed + "\\" + f.texts.product["kUpdaterExe"], t.other_argument],
                    "again")
        expect_eq(run.returncode, 0, "the next run's exit code")
        expect_eq(f.contents("big.bin"), new_big, "big.bin, with room")
        expect_eq(f.server.count("/update1916/7Zip/big.bin.tl"), 2, "requests of big.bin")
        expect_eq(f.server.count("/update1916/7Zip/small.txt.tl"), 1, "requests of small.txt")

        # Room for a large file's decoded bytes, not for its package kept beside them as well:
        # the keeping gives way, and the file is installed in that one run.
        large = test_bytes(3 << 20, 7)
        f.put_client("large.bin", large)
        f.publish()
        room = os.statvfs(disk)
        with open(filler, "wb") as out:
            out.write(b"\0" * (room.f_bavail * room.f_frsize - len(large) - (1 << 20)))
        # Under box-reader, so that a box of a file left out is read, not waited on.
        run = f.run([f.args.box_reader, "--timeout", str(WAIT_SECONDS), "--run",
                     installed + "\\" + f.texts.product["kUpdaterExe"], t.other_argument],
                    "kept-gives-way")
        out = run.stdout.decode("utf-8", "replace")
        print(out, flush=True)
        check("caption:" not in out and "ended without showing a box" in out,
              f"no box with no room to keep: {out!r}, the log: {f.log_runs()[-1:]}")
        expect_eq(f.contents("large.bin"), large, "large.bin, with no room to keep its package")
        expect_eq(f.contents("Update/large.bin.dtm.part"), None, "what was kept of large.bin")
        expect_eq(f.server.count("/update1916/7Zip/large.bin.tl"), 1, "requests of large.bin")
        runs = f.log_runs()
        expect_eq(runs[-1][2:] if runs else [], [t.other_update_id, t.end_installed(1)],
                  "the log of the run with no room to keep")
    finally:
        f.stop_install_processes()
        if os.path.islink(letter):
            os.remove(letter)
        subprocess.run(["umount", disk], check=False)


def wineserver_pid(f):
    """The wineserver of the tests' prefix: it works in a folder named after the prefix's
    device and inode (where that folder lives differs between Wine's builds)."""
    prefix = os.stat(os.path.join(os.path.dirname(f.args.display_file), "wineprefix"))
    folder = f"server-{prefix.st_dev:x}-{prefix.st_ino:x}"
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.path.basename(os.readlink(f"/proc/{entry}/cwd")) == folder:
                return int(entry)
        except OSError:
            continue
    return None


def flushed(f):
    """Each installed file whole after the run, and its decoded data flushed before the rename
    that puts it in place. The program's process and
    the wineserver (where Wine renames files) are traced with times, so that the two traces
    can be put in one order."""
    t = f.texts
    put_survivors(f)
    f.publish()
    f.serve()
    server = wineserver_pid(f)
    if server is None:
        raise Skipped("no wineserver of the tests' prefix to trace")
    calls = "trace=fsync,fdatasync,sync_file_range,rename,renameat,renameat2"
    server_trace = os.path.join(f.work, "wineserver.trace")
    tracer = subprocess.Popen(["strace", "-f", "-ttt", "-y", "-e", calls, "-o", server_trace,
                               "-p", str(server)], stderr=subprocess.PIPE, text=True)
    try:
        # strace says on standard error when it has attached.
        check("attached" in tracer.stderr.readline(), "strace attached to the wineserver")
        program_trace = os.path.join(f.work, "program.trace")
        with open(os.path.join(f.work, "traced.out"), "wb") as out:
            run = subprocess.run(["strace", "-f", "-ttt", "-y", "-e", calls, "-o", program_trace,
                                  f.args.emulator, f.updater, t.other_argument], cwd=f.install,
                                 env=f.env, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT, timeout=RUN_SECONDS)
        with open(os.path.join(f.work, "traced.out"), "rb") as out:
            run.stdout = out.read()
    finally:
        tracer.terminate()
        tracer.wait(timeout=WAIT_SECONDS)
    if run.returncode != 0 and b"ptrace" in run.stdout:
        raise Skipped("this machine does not let strace follow a program: "
                      + run.stdout.decode("utf-8", "replace"))
    expect_eq(run.returncode, 0, "the updater's exit code")
    for name, _, new in SURVIVORS:
        expect_eq(f.contents(name), new, name)

    def lines(path):
        with open(path, encoding="utf-8", errors="replace") as trace:
            for line in trace:
                stamp = re.match(r"\d+ +(\d+\.\d+) ", line)
                if stamp:
                    yield float(stamp.group(1)), line.rstrip("\n")
    traced = sorted([*lines(server_trace), *lines(program_trace)])
    for name, _, _ in SURVIVORS:
        dtm = os.path.join(f.install, "Update", *name.split("/")) + ".dtm"
        target = os.path.join(f.install, *name.split("/"))
        # The wineserver names the new name through the prefix's drive, Z: for "/".
        renames = [(when, line) for when, line in traced
                   if "rename" in line and f'"{dtm}", ' in line and f'{target}"' in line]
        if not check(len(renames) == 1, f"{name}: one rename into place: {renames}"):
            continue
        syncs = [when for when, line in traced if re.search(r"f(data)?sync\(\d+<" +
                                                           re.escape(dtm) + ">", line)]
        # MOVEFILE_WRITE_THROUGH flushes nothing under Wine: the program flushes the decoded
        # file itself before it closes it.
        if check(bool(syncs), f"{name}: its decoded data flushed"):
            check(min(syncs) < renames[0][0], f"{name}: its data flushed before the rename")


def installer(f):
    """The player's setup, made by pelluvar-publish installer from an older client than the
    server's: a silent install into a folder with Chinese and a blank in its name puts every
    file in place, with the shortcuts and the uninstall entry, and runs Build.exe, whose update
    brings the client up to date; the silent uninstaller then removes everything it installed,
    the download folder and the log, and leaves the player's own files. Names and the title
    hold what makensis takes for its own variables, defines and escapes, and are installed and
    removed as they are."""
    t = f.texts
    title = "休闲 棋牌 ${NSISDIR}$%HOME%${U+22}$$"
    f.server = Server(f.args.server, f.server_root, f.work)
    login = f"[server1]\r\nUpdateIp=127.0.0.1:{f.server.port}\r\n".encode("gbk")
    old_client = os.path.join(f.work, "old-client")
    released = {"Quenloft.exe": f.lobby_exe("2.0"), "login.ini": login,
                "changed.txt": b"changed, version 2\r\n", "current.txt": b"current\r\n",
                "data/子目录/卡牌.pak": test_bytes(5000, 2),
                "price$list.txt": b"1\r\n", "${NSISDIR}x": b"2\r\n", "$%HOME%y": b"3\r\n",
                "zz${U+22} ;x": b"4\r\n", "$%HOME%/${NSISDIR}/$INSTDIR$0$$.dat": b"5\r\n"}
    older = dict(released, **{"Quenloft.exe": f.lobby_exe("1.0"),
                              "changed.txt": b"changed, version 1\r\n"})
    for name, data in released.items():
        f.put_client(name, data)
    for name, data in older.items():
        f.put(old_client, name, data)
    f.publish()

    setup = os.path.join(f.work, "setup.exe")
    subprocess.run([f.args.publish, "installer", old_client, setup, "--name", "Quenloft",
                    "--title", title, "--windows-bin", f.args.bin], check=True)
    with open(os.path.join(f.args.bin, "player-files.txt"), encoding="utf-8") as listed:
        from_build = listed.read().split()
    # Shortcuts under Wine would also become menu entries of this machine's desktop.
    env = dict(f.env, WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")

    def wine(argv, name):
        with open(os.path.join(f.work, name + ".out"), "wb") as out:
            return subprocess.run([f.args.emulator, *argv], cwd=f.work, env=env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                  timeout=RUN_SECONDS).returncode

    f.install = os.path.join(f.work, "玩家 文件夹", "休闲棋牌")
    # /D= takes the rest of the command line as it is, blanks and all, and no quotes: given as
    # words, as a player types it, it reaches the setup unquoted.
    expect_eq(wine([setup, "/S", *("/D=" + windows_path(f.install)).split(" ")], "setup"), 0,
              "the setup's exit code")
    installed = sorted(set(older) | set(from_build) | {"Uninstall.exe"})
    for name in installed:
        check(f.contents(name) is not None, f"{name} is installed")
    for name in from_build:
        with open(os.path.join(f.args.bin, name), "rb") as built:
            expect_eq(f.contents(name), built.read(), f"{name}, from the Windows build")

    # The update that Build.exe started ends with the lobby started again.
    def update_ended():
        log = f.contents(t.log_name) or b""
        return t.end_prefix.encode("gbk") in log and log.endswith(b"\r\n")
    check(wait_until(update_ended, RUN_SECONDS), "the first update ended")
    check(wait_until(lambda: f.install_processes()), "the lobby was started again")
    f.stop_install_processes()
    for name, data in released.items():
        expect_eq(f.contents(name), data, f"{name} after the first update")
    expect_eq(f.server.count("/update1916/7Zip/changed.txt.tl"), 1, "requests of changed.txt")
    expect_eq(f.server.count("/update1916/7Zip/current.txt.tl"), 0, "requests of current.txt")
    expect_eq(f.log_runs(), [[t.argument, t.check_line(f.manifest_url()), t.update_id,
                              t.end_installed(2)]], "the log")
    check(f.contents("Update/DigestCache.dat") is not None, "the download folder was made")

    # The shortcuts start the lobby in the install folder: a link holds its target's path in
    # the ANSI code page and its working folder in UTF-16.
    users = os.path.join(os.path.dirname(f.args.display_file), "wineprefix", "drive_c", "users")
    lobby_path = windows_path(os.path.join(f.install, "Quenloft.exe")).encode("gbk")
    working_folder = windows_path(f.install).encode("utf-16-le")
    links = {
        "desktop": os.path.join("Desktop", title + ".lnk"),
        "start menu": os.path.join("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                   "Programs", title, title + ".lnk"),
    }

    def link_paths(relative):
        return [os.path.join(users, u, relative) for u in os.listdir(users)
                if os.path.isfile(os.path.join(users, u, relative))]
    for what, relative in links.items():
        found = link_paths(relative)
        if check(len(found) == 1, f"the {what} shortcut: {found}"):
            with open(found[0], "rb") as link:
                data = link.read()
            check(lobby_path in data and working_folder in data,
                  f"the {what} shortcut starts the lobby in the install folder: {data!r}")

    def uninstall_entry():
        with open(os.path.join(f.work, "reg.out"), "wb") as out:
            code = subprocess.run([f.args.emulator, "reg", "query",
                                   r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
                                   r"\Quenloft", "/v", "QuietUninstallString"],
                                  env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                  timeout=RUN_SECONDS).returncode
        with open(os.path.join(f.work, "reg.out"), "rb") as out:
            return code, out.read()
    code, entry = uninstall_entry()
    check(code == 0 and b"Uninstall.exe\" /S" in entry, f"the uninstall entry: {entry!r}")

    # The player's own files, beside the client's and among them.
    mine = {"我的截图.png": b"the player's own\r\n", "data/子目录/存档.sav": b"a save\r\n"}
    for name, data in mine.items():
        f.put_installed(name, data)
    # The uninstaller runs from a copy of itself, and its first process ends at once: what it
    # removes is waited for, the registry entry, which goes last, included.
    expect_eq(wine([os.path.join(f.install, "Uninstall.exe"), "/S"], "uninstall"), 0,
              "the uninstaller's exit code")

    def left():
        return sorted(os.path.relpath(os.path.join(d, n), f.install).replace(os.sep, "/")
                      for d, _, names in os.walk(f.install) for n in names)

    def uninstalled():
        return (left() == sorted(mine) and not any(link_paths(r) for r in links.values())
                and uninstall_entry()[0] != 0)
    check(wait_until(uninstalled, RUN_SECONDS),
          f"the uninstall removed what it installed and left the player's files: {left()}, "
          f"{[link_paths(r) for r in links.values()]}, {uninstall_entry()}")
    for name, data in mine.items():
        expect_eq(f.contents(name), data, f"{name}, after the uninstall")
    check(not os.path.exists(os.path.join(f.install, "Update")), "the download folder is gone")
    check(not any(os.path.exists(os.path.dirname(p)) for p in
                  [os.path.join(users, u, links["start menu"]) for u in os.listdir(users)]),
          "the Start-menu folder is gone")

    # Without /D= the setup installs into the player's own programs folder; with nothing of
    # the player's in it, the uninstaller removes the folder itself.
    expect_eq(wine([setup, "/S"], "setup-default"), 0, "the setup's exit code, default folder")
    found = [folder for folder in (os.path.join(users, u, "AppData", "Local", "Programs",
                                                "Quenloft") for u in os.listdir(users))
             if os.path.isfile(os.path.join(folder, "Build.exe"))]
    if check(len(found) == 1, f"the install under %LOCALAPPDATA%\\Programs: {found}"):
        f.install = found[0]
        check(wait_until(update_ended, RUN_SECONDS), "the first update ended, default folder")
        check(wait_until(lambda: f.install_processes()), "the lobby was started, default folder")
        f.stop_install_processes()
        expect_eq(wine([os.path.join(f.install, "Uninstall.exe"), "/S"], "uninstall-default"), 0,
                  "the uninstaller's exit code, default folder")
        check(wait_until(lambda: not os.path.exists(f.install) and uninstall_entry()[0] != 0,
                         RUN_SECONDS), "the uninstall removed the default folder and its entry")


SCENARIOS = {
    "lobby-update": lobby_update,
    "lobby-update-nginx": lambda f: lobby_update(f, nginx=True),
    "deep-folder": deep_folder,
    "nothing-to-do": nothing_to_do,
    "failed-package": failed_package,
    "second-updater": second_updater,
    "other-id": other_id,
    "signed-tree": signed_tree,
    "cancel": cancel,
    "command-lines": command_lines,
    "error-caption": error_caption,
    "killed": killed,
    "resumed": resumed,
    "resume-refused": resume_refused,
    "patched": patched,
    "by-content": by_content,
    "killed-installing": killed_installing,
    "closed-installing": closed_installing,
    "lobby-stays": lobby_stays,
    "manifest-refused": manifest_refused,
    "folder-in-the-way": folder_in_the_way,
    "full-disk": full_disk,
    "flushed": flushed,
    "installer": installer,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--publish", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--box-reader", required=True)
    parser.add_argument("--texts", required=True)
    parser.add_argument("--download-site", required=True)
    parser.add_argument("--display-file", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if not os.access(args.publish, os.X_OK):
        sys.exit(f"updater_test.py: no {args.publish} (build the Linux tree's pelluvar-publish)")
    with open(args.display_file) as f:
        args.display = f.read().strip()

    fixture = Fixture(args, Texts(args.texts, args.download_site))
    try:
        SCENARIOS[args.scenario](fixture)
    except Skipped as why:
        print(f"skipped: {why}", flush=True)
        return SKIPPED
    finally:
        fixture.close()
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
