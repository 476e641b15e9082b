#!/usr/bin/env python3
"""Writes a resource script for windres from what a pelluvar_resources() call embeds.

    resources.py CMAKELISTS NAME OUTPUT.rc [--check WINDRES] [--depfile FILE]

CMAKELISTS is the file holding the call pelluvar_resources(NAME ...) (cmake/Resources.cmake);
its ICON and BITMAP files become ICON and BITMAP statements, and the dialog templates in its
SOURCES (C++ initialisers of pv::DialogTemplate, registered with pv::DialogRegistration)
become DIALOGEX resources with the same styles, rectangles, font, texts and controls. The
images and the templates therefore have one source each, whichever platform builds them.

Names in a template (WS_POPUP, IDCANCEL, kPushButton, ...) are read from the constexpr
constants of the source and of the headers it includes from the project, so the values are
ours, not the system headers'; the script holds numbers only and includes nothing.

With --check, the script is compiled with WINDRES and every dialog is read back from the
binary resource and compared with its template: windres adds style bits of its own to some
statements, and a difference would otherwise only show as a wrong window. --depfile names
every file read, for a build that regenerates the script when one changes.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

TOKEN = re.compile(
    r"""(?P<space>\s+|//[^\n]*|/\*.*?\*/)
      |(?P<directive>\#[^\n]*)
      |(?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
      |(?P<char>'(?:\\.|[^'\\\n])*')
      |(?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
      |(?P<name>[A-Za-z_][A-Za-z0-9_]*)
      |(?P<punct><<|>>|::|->|&&|\|\||[{}()\[\];,.=|&^~+\-*/<>:!?%])""",
    re.S | re.X,
)


class Error(Exception):
    pass


def tokens(text, where):
    out = []
    at = 0
    while at < len(text):
        m = TOKEN.match(text, at)
        if not m:
            line = text.count("\n", 0, at) + 1
            raise Error("%s:%d: cannot read %r" % (where, line, text[at : at + 20]))
        at = m.end()
        kind = m.lastgroup
        if kind != "space":
            out.append((kind, m.group(kind)))
    return out


def unquote(literal):
    """The text of a C++ string literal, as UTF-8 source spells it."""
    body = literal[literal.index('"') + 1 : -1]
    raw = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8}
    while i < len(body):
        c = body[i]
        if c != "\\":
            raw += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2 :])
            raw.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1 :])
            raw.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        elif e in simple:
            raw.append(simple[e])
            i += 2
        else:
            raise Error("unsupported escape \\%s in %s" % (e, literal))
    return raw.decode("utf-8")


class Source:
    """A C++ file and the project headers it includes, read for constants and structs."""

    def __init__(self, root):
        self.root = root
        self.constants = {}  # name -> expression tokens
        self.fields = {}  # struct name -> [field names]
        self.read = set()

    def load(self, path):
        path = os.path.normpath(path)
        if path in self.read:
            return []
        self.read.add(path)
        with open(path, encoding="utf-8") as f:
            toks = tokens(f.read(), path)
        for kind, text in toks:
            m = re.match(r'#\s*include\s*"([^"]+)"', text) if kind == "directive" else None
            if m:
                for base in (os.path.dirname(path), self.root):
                    candidate = os.path.join(base, m.group(1))
                    if os.path.exists(candidate):
                        self.load(candidate)
                        break
        toks = [t for t in toks if t[0] != "directive"]
        self.collect(toks)
        return toks

    def collect(self, toks):
        for i, (kind, text) in enumerate(toks):
            if text == "constexpr":
                j = i + 1
                while j < len(toks) and toks[j][1] not in ("=", "(", ";", "{"):
                    j += 1
                if j < len(toks) and toks[j][1] == "=" and toks[j - 1][0] == "name":
                    end = j + 1
                    while toks[end][1] != ";":
                        end += 1
                    self.constants[toks[j - 1][1]] = toks[j + 1 : end]
            elif text == "struct" and i + 2 < len(toks) and toks[i + 2][1] == "{":
                self.fields[toks[i + 1][1]] = struct_fields(toks, i + 3)

    def evaluate(self, expr, seen=()):
        """The value of a constant expression of numbers, names and integer operators."""
        parts = []
        for kind, text in expr:
            if kind == "number":
                digits = re.sub(r"[uUlL]+$", "", text.replace("'", ""))
                if re.fullmatch(r"0[0-7]+", digits):
                    digits = "0o" + digits[1:]
                parts.append(str(int(digits, 0)))
            elif kind == "name":
                if text in seen or text not in self.constants:
                    raise Error("no constant %s" % text)
                parts.append("(%d)" % self.evaluate(self.constants[text], seen + (text,)))
            elif text in ("|", "&", "^", "~", "<<", ">>", "+", "-", "*", "(", ")"):
                parts.append(text)
            elif text != "::" and text != "pv":
                raise Error("cannot evaluate %r" % " ".join(t for _, t in expr))
        return eval(" ".join(parts), {"__builtins__": {}}) & 0xFFFFFFFF


def struct_fields(toks, i):
    """The names of a struct's data members, in order, from the token after its brace."""
    names = []
    depth = 0
    decl = []
    while True:
        kind, text = toks[i]
        i += 1
        if text == "{":
            depth += 1
        elif text == "}":
            if depth == 0:
                return names
            depth -= 1
        elif depth == 0 and text == ";":
            if not any(t == "(" for _, t in decl):
                head = decl[: [t for _, t in decl].index("=")] if ("punct", "=") in decl else decl
                names.append(head[-1][1])
            decl = []
            continue
        if depth == 0:
            decl.append((kind, text))


def braces(toks, i):
    """A brace initialiser from its "{": ([(designator or None, value)], next index), each
    value a list of tokens or a nested initialiser."""
    assert toks[i][1] == "{"
    i += 1
    items = []
    while toks[i][1] != "}":
        name = None
        if toks[i][1] == "." and toks[i + 2][1] == "=":
            name = toks[i + 1][1]
            i += 3
        if toks[i][1] == "{":
            value, i = braces(toks, i)
        else:
            value = []
            depth = 0
            while depth or toks[i][1] not in (",", "}"):
                depth += {"(": 1, ")": -1}.get(toks[i][1], 0)
                value.append(toks[i])
                i += 1
        items.append((name, value))
        if toks[i][1] == ",":
            i += 1
    return items, i + 1


def bind(items, fields):
    """Initialiser elements by member name, positional or designated."""
    out = {}
    for at, (name, value) in enumerate(items):
        out[name or fields[at]] = value
    return out


def scalar(source, value):
    if value and all(kind == "string" for kind, _ in value):
        return "".join(unquote(text) for _, text in value)
    return source.evaluate(value)


def dialogs(root, path, read):
    """(id, template) for each template the file registers; templates as dicts of members.
    The files read are added to the set read."""
    # Each file is read with its own includes, even those an earlier file read too; all of
    # them go into read, for the dependency file.
    source = Source(root)
    toks = source.load(path)
    read |= source.read
    for struct_name in ("DialogTemplate", "DialogItem"):
        if struct_name not in source.fields:
            raise Error("%s: no definition of pv::%s among its includes" % (path, struct_name))
    found = {}
    for i, (kind, text) in enumerate(toks):
        if text == "DialogTemplate" and toks[i + 1][0] == "name":
            j = i + 2
            if toks[j][1] == "=":
                j += 1
            if toks[j][1] != "{":
                continue
            items, _ = braces(toks, j)
            members = bind(items, source.fields["DialogTemplate"])
            dialog = {k: scalar(source, v) for k, v in members.items() if k != "items"}
            dialog["items"] = []
            for _, item in members.get("items", []):
                fields = bind(item, source.fields["DialogItem"])
                dialog["items"].append({k: scalar(source, v) for k, v in fields.items()})
            found[toks[i + 1][1]] = dialog
    result = []
    for i, (kind, text) in enumerate(toks):
        if text == "DialogRegistration" and toks[i + 1][0] == "name" and toks[i + 2][1] == "(":
            end = i + 3
            while toks[end][1] != ")":
                end += 1
            args = toks[i + 3 : end]
            comma = max(k for k, t in enumerate(args) if t[1] == ",")
            name = args[comma + 1][1]
            if name not in found:
                raise Error("%s: registers %s, which is not a template here" % (path, name))
            result.append((source.evaluate(args[:comma]), found[name]))
    if not result:
        raise Error("%s: registers no dialog template" % path)
    return result


def resources_call(cmakelists, name):
    """SOURCES, ICON and BITMAP entries of pelluvar_resources(NAME ...), paths absolute."""
    with open(cmakelists, encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    for m in re.finditer(r"pelluvar_resources\s*\(([^)]*)\)", text):
        words = m.group(1).split()
        if words and words[0] == name:
            break
    else:
        raise Error("%s: no pelluvar_resources(%s ...)" % (cmakelists, name))
    base = os.path.dirname(os.path.abspath(cmakelists))
    sources, files = [], []
    mode = None
    i = 1
    while i < len(words):
        if words[i] == "SOURCES":
            mode = "SOURCES"
            i += 1
        elif words[i] in ("ICON", "BITMAP"):
            files.append((words[i], int(words[i + 1]), os.path.join(base, words[i + 2])))
            mode = None
            i += 3
        elif mode == "SOURCES":
            sources.append(os.path.join(base, words[i]))
            i += 1
        else:
            raise Error("%s: unexpected %s" % (cmakelists, words[i]))
    return sources, files


def rc_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '""') + '"'


# Dialog styles the template keeps, for the FONT statement's sake.
DS_SETFONT = 0x40


# What windres adds to the style of a CONTROL statement, and of a dialog with a CAPTION.
CONTROL_DEFAULT = 0x40000000 | 0x10000000  # WS_CHILD | WS_VISIBLE
WS_CAPTION = 0x00C00000


def spelt_style(style, added):
    """The style as a statement that adds bits of its own must spell it: NOT takes back those
    the template leaves out (a hidden status line has no WS_VISIBLE)."""
    dropped = added & ~style
    return "0x%08X | NOT 0x%08X" % (style, dropped) if dropped else "0x%08X" % style


def rc_script(name, cmakelists, files, templates):
    lines = [
        "// Made by tools/build/resources.py from pelluvar_resources(%s) in %s." % (name, cmakelists),
        "#pragma code_page(65001)",
        "",
    ]
    for kind, rid, path in files:
        lines.append("%d %s %s" % (rid, kind, rc_string(path)))
    for rid, d in templates:
        lines += [
            "",
            "%d DIALOGEX %d, %d, %d, %d" % (rid, d.get("x", 0), d.get("y", 0), d["cx"], d["cy"]),
        ]
        if d.get("title"):
            lines.append("CAPTION %s" % rc_string(d["title"]))
        # CAPTION adds WS_CAPTION, which a caption text without a title bar does not want.
        added = WS_CAPTION if d.get("title") else 0
        lines += [
            "STYLE %s" % spelt_style(d.get("style", 0), added),
            "EXSTYLE 0x%08X" % d.get("exStyle", 0),
        ]
        if d.get("style", 0) & DS_SETFONT:
            lines.append("FONT %d, %s" % (d.get("pointSize", 0), rc_string(d.get("fontFace", ""))))
        lines.append("BEGIN")
        for item in d["items"]:
            lines.append(
                "    CONTROL %s, %d, %s, %s, %d, %d, %d, %d, 0x%08X"
                % (
                    rc_string(item.get("text", "")),
                    item.get("id", 0),
                    rc_string(item.get("className", "")),
                    spelt_style(item.get("style", 0), CONTROL_DEFAULT),
                    item.get("x", 0),
                    item.get("y", 0),
                    item.get("cx", 0),
                    item.get("cy", 0),
                    item.get("exStyle", 0),
                )
            )
        lines.append("END")
    return "\n".join(lines) + "\n"


# --- reading the compiled resources back --------------------------------------------------


def res_entries(data):
    """(type, name, bytes) for each resource of a .res file; type and name ints or strings."""

    def ident(at):
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", data, end)[0]:
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    at = 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        rtype, p = ident(at + 8)
        rname, p = ident(p)
        body = data[at + header : at + header + size]
        if size:
            yield rtype, rname, body
        at += (header + size + 3) & ~3


def read_dialogex(body):
    def text(at):
        if struct.unpack_from("<H", body, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", body, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", body, end)[0]:
            end += 2
        return body[at:end].decode("utf-16-le"), end + 2

    version, signature, _help, ex_style, style, count, x, y, cx, cy = struct.unpack_from(
        "<HHIIIHhhhh", body, 0
    )
    if (version, signature) != (1, 0xFFFF):
        raise Error("not a DIALOGEX resource")
    at = 26
    _menu, at = text(at)
    _cls, at = text(at)
    title, at = text(at)
    d = {"style": style, "exStyle": ex_style, "x": x, "y": y, "cx": cx, "cy": cy, "title": title}
    if style & DS_SETFONT:
        d["pointSize"], _weight, _italic, _charset = struct.unpack_from("<HHBB", body, at)
        d["fontFace"], at = text(at + 6)
    d["items"] = []
    for _ in range(count):
        at = (at + 3) & ~3
        _help, ex_style, style, x, y, cx, cy, cid = struct.unpack_from("<IIIhhhhI", body, at)
        at += 24
        cls, at = text(at)
        caption, at = text(at)
        extra = struct.unpack_from("<H", body, at)[0]
        at += 2 + extra
        predefined = {0x80: "button", 0x81: "edit", 0x82: "static", 0x83: "listbox"}
        cls = predefined.get(cls, cls) if isinstance(cls, int) else cls
        d["items"].append(
            {"id": cid, "className": cls, "text": caption if isinstance(caption, str) else "",
             "x": x, "y": y, "cx": cx, "cy": cy, "style": style, "exStyle": ex_style}
        )
    return d


def check(windres, rc_path, files, templates):
    with tempfile.TemporaryDirectory() as tmp:
        res = os.path.join(tmp, "out.res")
        subprocess.run([windres, "-O", "res", "-i", rc_path, "-o", res], check=True)
        with open(res, "rb") as f:
            entries = list(res_entries(f.read()))
    problems = []
    found = {(t, n): body for t, n, body in entries}
    RT_BITMAP, RT_DIALOG, RT_GROUP_ICON = 2, 5, 14
    for kind, rid, path in files:
        rtype = RT_BITMAP if kind == "BITMAP" else RT_GROUP_ICON
        if (rtype, rid) not in found:
            problems.append("%s %d missing" % (kind, rid))
        elif kind == "BITMAP":
            with open(path, "rb") as f:
                if f.read()[14:] != found[(rtype, rid)]:  # a bitmap resource is the file less its header
                    problems.append("BITMAP %d differs from %s" % (rid, path))
    for rid, want in templates:
        if (RT_DIALOG, rid) not in found:
            problems.append("DIALOG %d missing" % rid)
            continue
        got = read_dialogex(found[(RT_DIALOG, rid)])
        for key in ("style", "exStyle", "x", "y", "cx", "cy", "title", "fontFace", "pointSize"):
            w = want.get(key, "" if key in ("title", "fontFace") else 0)
            if key in ("fontFace", "pointSize") and not want.get("style", 0) & DS_SETFONT:
                continue
            if got.get(key) != w:
                problems.append("DIALOG %d %s: %r, template %r" % (rid, key, got.get(key), w))
        if len(got["items"]) != len(want["items"]):
            problems.append("DIALOG %d has %d controls, template %d"
                            % (rid, len(got["items"]), len(want["items"])))
        for n, (g, w) in enumerate(zip(got["items"], want["items"])):
            for key in ("id", "className", "text", "x", "y", "cx", "cy", "style", "exStyle"):
                wv = w.get(key, "" if key in ("className", "text") else 0)
                gv = g[key]
                if key == "className":
                    gv, wv = gv.lower(), wv.lower()
                if gv != wv:
                    problems.append("DIALOG %d control %d %s: %r, template %r"
                                    % (rid, n, key, g[key], w.get(key)))
    return problems


def main(argv):
    args = argv[1:]
    options = {}
    for option in ("--check", "--depfile"):
        if option in args:
            at = args.index(option)
            options[option] = args[at + 1]
            del args[at : at + 2]
    windres = options.get("--check")
    if len(args) != 3:
        sys.exit(__doc__)
    cmakelists, name, output = args
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    try:
        sources, files = resources_call(cmakelists, name)
        read = set()
        templates = [t for s in sources for t in dialogs(root, s, read)]
        script = rc_script(name, os.path.relpath(os.path.abspath(cmakelists), root), files,
                           templates)
        os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
        with open(output, "w", encoding="utf-8") as f:
            f.write(script)
        if "--depfile" in options:
            deps = sorted(read | {os.path.abspath(cmakelists)} | {p for _, _, p in files})
            with open(options["--depfile"], "w", encoding="utf-8") as f:
                f.write("%s: %s\n" % (output.replace(" ", "\\ "),
                                        " ".join(d.replace(" ", "\\ ") for d in deps)))
        if windres:
            problems = check(windres, output, files, templates)
            for p in problems:
                print("resources.py: %s: %s" % (output, p), file=sys.stderr)
            if problems:
                return 1
            print("%s: %d files and %d dialogs, as windres compiles them"
                  % (output, len(files), len(templates)))
    except Error as e:
        print("resources.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
