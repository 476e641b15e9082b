#!/usr/bin/env python3
"""A compiler launcher that gives clang the code page 936 literals of -fexec-charset=GBK.

    exec_charset.py [LAUNCHER...] COMPILER ARGS...

clang only knows UTF-8 as its execution character set. When ARGS hold -fexec-charset=GBK, the
flag is taken out and the source is compiled from a copy beside the object file in which every
ordinary narrow string literal holding non-ASCII text spells that text's GBK bytes as octal
escapes, which is what the flag does to it. u8, u, U and L literals are left alone, as the flag
leaves them. A #line directive keeps diagnostics, debug information and __FILE__ on the
original file, and -iquote keeps its quoted includes. What cannot be mapped this way (a
non-ASCII character literal or raw string) is refused with an error rather than compiled
differently.

    exec_charset.py --check FILE...

Says which files hold literals this would convert, and fails for those it could not: those
with a literal it refuses, and headers with any (they are included as they are).
"""
import os
import re
import subprocess
import sys

FLAG = "-fexec-charset=GBK"
PREFIXES = {"L", "u", "U", "u8", "R", "LR", "uR", "UR", "u8R"}
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
PP_NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
# Directives whose rest is not C++ tokens: an apostrophe in "#error it's" opens nothing.
VERBATIM_DIRECTIVE = re.compile(r"#[ \t]*(?:include|include_next|error|warning|pragma|line)\b")


class Unsupported(Exception):
    pass


def to_gbk(texts):
    """GBK bytes of each text, converted by iconv as the compiler's own conversion is."""
    if not texts:
        return []
    joined = "\n".join(texts).encode("utf-8")
    done = subprocess.run(["iconv", "-f", "UTF-8", "-t", "GBK"], input=joined,
                          capture_output=True)
    if done.returncode != 0:
        raise Unsupported("a literal holds text that GBK cannot write: " +
                          done.stderr.decode(errors="replace").strip())
    # A GBK trail byte is never 0x0A, so the line ends are the texts' own boundaries.
    return done.stdout.split(b"\n")


def literal_end(text, start, quote):
    """The index just past the literal whose opening quote is at start."""
    i = start + 1
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == quote:
            return i + 1
        if c == "\n":
            raise Unsupported("unterminated literal on line %d" % (text.count("\n", 0, start) + 1))
        i += 1
    raise Unsupported("unterminated literal at the end of the file")


def scan(text):
    """Yields (kind, start, end) for the narrow literals that hold non-ASCII text."""
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        at_line_start, line_start = line_start, False
        if c == "#" and at_line_start and VERBATIM_DIRECTIVE.match(text, i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        m = IDENT.match(text, i)
        if m:
            prefix, j = m.group(0), m.end()
            if j < n and text[j] in "\"'" and prefix in PREFIXES:
                if "R" in prefix and text[j] == '"':
                    open_paren = text.find("(", j)
                    if open_paren < 0:
                        raise Unsupported("a raw string without its (")
                    close = ")" + text[j + 1:open_paren] + '"'
                    end = text.find(close, open_paren)
                    if end < 0:
                        raise Unsupported("an unterminated raw string")
                    end += len(close)
                    if prefix == "R" and not text[j:end].isascii():
                        yield ("raw", i, end)
                    i = end
                else:
                    i = literal_end(text, j, text[j])
                continue
            i = j
            continue
        m = PP_NUMBER.match(text, i)
        if m:
            i = m.end()
            continue
        if c in "\"'":
            end = literal_end(text, i, c)
            if not text[i:end].isascii():
                yield ("string" if c == '"' else "char", i, end)
            i = end
            continue
        i += 1


def convert(text, path):
    """The text with its non-ASCII narrow string literals spelled as GBK escapes."""
    pieces = []
    for kind, start, end in scan(text):
        if kind != "string":
            line = text.count("\n", 0, start) + 1
            raise Unsupported("%s:%d: a non-ASCII %s literal" % (path, line,
                              "character" if kind == "char" else "raw string"))
        pieces.append((start, end))
    runs = []
    for start, end in pieces:
        runs += re.findall(r"[^\x00-\x7f]+", text[start:end])
    encoded = iter(to_gbk(runs))
    out, last = [], 0
    for start, end in pieces:
        out.append(text[last:start])
        out.append(re.sub(r"[^\x00-\x7f]+",
                          lambda _: "".join("\\%03o" % b for b in next(encoded)),
                          text[start:end]))
        last = end
    out.append(text[last:])
    return "".join(out), len(pieces)


def launch(argv):
    if FLAG not in argv:
        os.execvp(argv[0], argv)
    argv = [a for a in argv if a != FLAG]
    source_at = argv.index("-c") + 1 if "-c" in argv else None
    obj = argv[argv.index("-o") + 1] if "-o" in argv else None
    if source_at is None or source_at >= len(argv) or obj is None:
        sys.exit("exec_charset.py: no source or object in: " + " ".join(argv))
    source = os.path.abspath(argv[source_at])
    with open(source, encoding="utf-8") as f:
        text = f.read()
    try:
        converted, count = convert(text, source)
    except Unsupported as e:
        sys.exit("exec_charset.py: %s: %s" % (source, e))
    if count:
        copy = obj + ".gbk" + os.path.splitext(source)[1]
        quoted = source.replace("\\", "\\\\").replace('"', '\\"')
        body = '#line 1 "%s"\n%s' % (quoted, converted)
        old = None
        if os.path.exists(copy):
            with open(copy, encoding="utf-8") as f:
                old = f.read()
        if old != body:
            os.makedirs(os.path.dirname(copy) or ".", exist_ok=True)
            with open(copy, "w", encoding="utf-8") as f:
                f.write(body)
        argv[source_at] = copy
        argv += ["-iquote", os.path.dirname(source)]
    os.execvp(argv[0], argv)


def check(paths):
    failed = False
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            _, count = convert(text, path)
        except Unsupported as e:
            print("%s: %s" % (path, e))
            failed = True
            continue
        if count and path.endswith((".h", ".hpp")):
            # A header is compiled as it is, from the original's folder.
            print("%s: %d non-ASCII literal(s) in a header" % (path, count))
            failed = True
        elif count:
            print("%s: %d literal(s) converted" % (path, count))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2:]))
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    launch(sys.argv[1:])
