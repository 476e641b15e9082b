#!/usr/bin/env python3
"""A small HTTP server for the tests: it serves a folder on 127.0.0.1 and, when asked,
misbehaves on purpose the way real servers and networks do.

    server.py --root DIR [--control FILE] [--log FILE] [--port-file FILE] [--port N]
              [--until-stdin-closes]

It prints the port it listens on as one line on standard output (and writes it to
--port-file), then serves until it is killed, or, with --until-stdin-closes, until its
standard input reaches its end (so a test that dies takes its server with it).

A file is served with an ETag (its modification time and size, as nginx writes it) and a
Last-Modified header, and a request for "Range: bytes=N-" gets 206 with the rest from byte N
(416 when N is at or past its end), unless an If-Range header names another version, which
gets the whole file with 200.

URL paths are percent-decoded as UTF-8 and runs of "/" count as one, as most web servers
treat them; a path naming no file gets 404 with an HTML page that begins with "<html>".

Misbehaviour is chosen per path by the JSON control file, read again on every request so a
test can change it between requests:

    {"rules": [{"path": "*/a.bin.tl", "stall_after": 8192}, ...]}

Besides the rules, the control file may bound the connections served at once:

    {"connections": {"most": 1, "others": "wait"}, "rules": [...]}

A connection beyond "most" waits, unanswered, until one of those served closes ("wait", a
server that serves one connection after another), or is closed at once without an answer
("close", a server that refuses connections beyond its limit). With "refuse_first": N, the
first N connections are closed at once without an answer, as by a server that is restarting.

The first rule whose "path" (a shell pattern, matched against the decoded path) fits the
request applies. A rule may hold:

    status          the status code to answer (default 200, or 404 when nothing is served)
    not_found       true: answer as if there were no such file
    body            a text (sent as UTF-8) served instead of the file
    body_hex        bytes, as hexadecimal, served instead of the file
    content_type    the Content-Type header (default application/octet-stream)
    content_length  an integer sent as Content-Length whatever the body's real length,
                    or "omit" to send none (the connection then closes after the body)
    chunked         true: send the body with chunked transfer coding and no Content-Length
                    (with drop_after, the connection closes midway, before the last chunk)
    trickle_ms      send no Content-Length and the body one byte at a time, this many
                    milliseconds apart, then blanks the same way, never ending
    stall_headers   true: read the request and never answer
    stall_after     send this many bytes of the body, then nothing more
    resume_when     with stall_headers or stall_after: a file whose appearance ends the
                    stall, after which the answer goes on as if nothing had happened
    drop_after      send this many bytes of the body, then close the connection
    whole_only      true: the rule applies only to requests that ask for no range
    ranged_only     true: the rule applies only to requests that ask for a range
    times           the rule applies to this many matching requests, then is passed over
    etag            the text served as the file's ETag (and that If-Range must name),
                    or "omit" to send none
    skip            serve the file from this byte on, as if the rest were the whole file
    pad             this many zero bytes served after the file, counted in its length
    ignore_range    true: answer a request for a range with the whole body, as servers that
                    know nothing of ranges do
    delay_ms        wait this many milliseconds before answering
    redirect        answer 302 with this Location
    headers         extra headers, as an object

A stalled answer is held until the client goes away (or, with resume_when, until that file
exists). With --log, every request is appended as one JSON line: method, path (decoded),
raw path, User-Agent, Cache-Control, Pragma, and the client's port (one per connection).
"""

import argparse
import email.utils
import fnmatch
import json
import os
import re
import select
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

NOT_FOUND_PAGE = (
    b"<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
    b"<center><h1>404 Not Found</h1></center>\r\n</body>\r\n</html>\r\n"
)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "pelluvar-test-server"

    def log_message(self, format, *args):
        pass

    def decoded_path(self):
        raw = self.path.split("?", 1)[0]
        path = urllib.parse.unquote(raw, encoding="utf-8", errors="surrogateescape")
        parts = [p for p in path.split("/") if p]
        return "/" + "/".join(parts), parts

    def control(self):
        control = self.server.control
        if not control or not os.path.exists(control):
            return {}
        with open(control, encoding="utf-8") as f:
            return json.load(f)

    def handle(self):
        control = self.control()
        with self.server.open_lock:
            self.server.accepted += 1
            refused = self.server.accepted <= control.get("refuse_first", 0)
        if refused:
            self.close_connection = True
            self.connection.close()
            return
        bound = control.get("connections")
        if not bound:
            return super().handle()
        server = self.server
        with server.open_lock:
            if bound.get("others") == "close" and server.open_count >= bound["most"]:
                self.close_connection = True
                self.connection.close()
                return
            server.open_count += 1
        try:
            if bound.get("others") == "wait":
                with server.serving_condition:
                    server.serving_condition.wait_for(
                        lambda: server.serving < bound["most"] or server.stopping.is_set()
                    )
                    server.serving += 1
                try:
                    return super().handle()
                finally:
                    with server.serving_condition:
                        server.serving -= 1
                        server.serving_condition.notify_all()
            return super().handle()
        finally:
            with server.open_lock:
                server.open_count -= 1

    def rule_for(self, path):
        rules = self.control().get("rules", [])
        for index, rule in enumerate(rules):
            if rule.get("whole_only") and self.headers.get("Range"):
                continue
            if rule.get("ranged_only") and not self.headers.get("Range"):
                continue
            if not fnmatch.fnmatchcase(path, rule.get("path", "")):
                continue
            if "times" in rule:
                # Counted per rule as written, so that new rules count anew.
                key = (index, json.dumps(rule, sort_keys=True))
                with self.server.open_lock:
                    used = self.server.rule_uses.get(key, 0)
                    if used >= rule["times"]:
                        continue
                    self.server.rule_uses[key] = used + 1
            return rule
        return {}

    def record(self, path):
        if not self.server.log:
            return
        entry = {
            "method": self.command,
            "path": path,
            "raw_path": self.path,
            "user_agent": self.headers.get("User-Agent"),
            "cache_control": self.headers.get("Cache-Control"),
            "pragma": self.headers.get("Pragma"),
            "client_port": self.client_address[1],
            "range": self.headers.get("Range"),
            "if_range": self.headers.get("If-Range"),
        }
        with self.server.log_lock, open(self.server.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def file_body(self, parts):
        """The file's bytes and its version's headers, or None."""
        if any(p in (".", "..") for p in parts):
            return None
        full = os.path.join(self.server.root, *parts) if parts else self.server.root
        if not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            body = f.read()
            stat = os.fstat(f.fileno())
        version = {
            "ETag": '"%x-%x"' % (stat.st_mtime_ns, len(body)),
            "Last-Modified": email.utils.formatdate(stat.st_mtime, usegmt=True),
        }
        return body, version

    def ranged(self, body, version, rule):
        """The status, the headers and the part of the body that the request's range asks for."""
        asked = self.headers.get("Range", "")
        match = re.fullmatch(r"bytes=(\d+)-", asked.strip())
        if not match or rule.get("ignore_range"):
            return 200, {}, body
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range not in version.values():
            return 200, {}, body
        start = int(match.group(1))
        if start >= len(body):
            return 416, {"Content-Range": "bytes */%d" % len(body)}, b""
        end = len(body) - 1
        return 206, {"Content-Range": "bytes %d-%d/%d" % (start, end, len(body))}, body[start:]

    def hold_until_client_leaves(self, resume_when=None):
        """True when resume_when appeared while the client still waited."""
        self.wfile.flush()
        sock = self.connection
        while not self.server.stopping.is_set():
            if resume_when and os.path.exists(resume_when):
                return True
            readable, _, _ = select.select([sock], [], [], 0.05 if resume_when else 0.5)
            if readable:
                try:
                    if not sock.recv(65536):
                        break
                except OSError:
                    break
        self.close_connection = True
        return False

    def trickle(self, body, pause):
        position = 0
        while not self.server.stopping.is_set():
            byte = body[position : position + 1] or b" "
            position += 1
            try:
                self.wfile.write(byte)
                self.wfile.flush()
            except OSError:
                return
            self.server.stopping.wait(pause)

    def write_chunked(self, body, drop_after=None):
        end = len(body) if drop_after is None else min(drop_after, len(body))
        for start in range(0, end, 4096):
            chunk = body[start : min(start + 4096, end)]
            self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
        if drop_after is not None:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.wfile.write(b"0\r\n\r\n")

    def do_GET(self):
        path, parts = self.decoded_path()
        self.record(path)
        rule = self.rule_for(path)

        if "delay_ms" in rule:
            time.sleep(rule["delay_ms"] / 1000.0)
        resume_when = rule.get("resume_when")
        if rule.get("stall_headers"):
            if not self.hold_until_client_leaves(resume_when):
                return

        if "redirect" in rule:
            self.send_response(rule.get("status", 302))
            self.send_header("Location", rule["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        version = {}
        if "body" in rule:
            body = rule["body"].encode("utf-8")
        elif "body_hex" in rule:
            body = bytes.fromhex(rule["body_hex"])
        elif rule.get("not_found"):
            body = None
        else:
            found = self.file_body(parts)
            body, version = found if found else (None, {})
            if body is not None:
                body = body[rule.get("skip", 0) :] + bytes(rule.get("pad", 0))
                if rule.get("etag") == "omit":
                    version.pop("ETag")
                elif "etag" in rule:
                    version["ETag"] = rule["etag"]
        status = rule.get("status", 200)
        content_type = rule.get("content_type", "application/octet-stream")
        extra = dict(version)
        if body is None:
            body = NOT_FOUND_PAGE
            status = rule.get("status", 404)
            content_type = "text/html"
        elif version and "status" not in rule:
            status, range_headers, body = self.ranged(body, version, rule)
            extra.update(range_headers)

        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in extra.items():
            self.send_header(name, value)
        if "trickle_ms" in rule:
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            self.trickle(body, rule["trickle_ms"] / 1000.0)
            return

        if rule.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            for name, value in rule.get("headers", {}).items():
                self.send_header(name, value)
            self.end_headers()
            self.write_chunked(body, rule.get("drop_after"))
            return

        length = rule.get("content_length", len(body))
        if length == "omit":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        for name, value in rule.get("headers", {}).items():
            self.send_header(name, value)
        self.end_headers()

        whole = len(body)
        if "stall_after" in rule:
            self.wfile.write(body[: rule["stall_after"]])
            if not self.hold_until_client_leaves(resume_when):
                return
            body = body[rule["stall_after"] :]
        if "drop_after" in rule:
            self.wfile.write(body[: rule["drop_after"]])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.wfile.write(body)
        if length != "omit" and length != whole:
            # The declared length was a lie; the connection cannot carry another answer.
            self.wfile.flush()
            self.close_connection = True


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that went away in the middle of an answer is what many tests do.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--control")
    parser.add_argument("--log")
    parser.add_argument("--port-file")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--until-stdin-closes", action="store_true")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.root = os.path.abspath(args.root)
    server.control = args.control
    server.log = args.log
    server.log_lock = threading.Lock()
    server.stopping = threading.Event()
    server.open_lock = threading.Lock()
    server.open_count = 0
    server.accepted = 0
    server.serving_condition = threading.Condition()
    server.serving = 0
    server.rule_uses = {}

    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(f"{port}\n")
        os.replace(args.port_file + ".tmp", args.port_file)
    sys.stdout.write(f"{port}\n")
    sys.stdout.flush()
    if args.until_stdin_closes:

        def watch_stdin():
            while sys.stdin.buffer.read(4096):
                pass
            server.shutdown()

        threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
