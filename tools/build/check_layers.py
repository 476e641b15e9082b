#!/usr/bin/env python3
"""Fails when an #include runs against the map of layers (platform/README.md, README.md).

usage: check_layers.py [SOURCE_DIR]

Every #include "platform/..." in platform/, product/, format/, updater/, launcher/ and tools/ is
checked against the folder it is written in: a folder of the layer includes itself and what its
row of the map lets it include, and what those may include in turn (the layer links down its
table).
A header named *_internal.h or *_table.h is its own folder's alone. Only win32/backend/gtk/
includes a toolkit's headers. The code above the layer includes any public header, except the
folders that must build without the window layer. A folder of platform/windows/ stands in for
the folder of the same path under platform/ (under include/platform/, for a header) and is held
to its row; only platform/windows/ includes its own headers, which name the real Win32.

The includes among our own folders above the layer are checked the same way: product/, format/
and each folder of updater/ include themselves and the folders their row names, and what those
may include; a few folders (the launcher, the publisher, the engine's tests) may include any of
ours but the folders named.
"""

import pathlib
import re
import sys

# The map's "May include" column; the rest of each folder's reach follows from the rows it names.
# An entry ending in ".h" is one header, not its whole folder.
MAY_INCLUDE = {
    "base": [],
    "win32/kernel": ["base"],
    "win32/gdi": ["base", "win32/kernel"],
    "win32/user": ["base", "win32/kernel", "win32/gdi", "win32/backend/backend.h"],
    # The backend is chosen at run time, so the chooser names each backend's public header.
    "win32/backend": ["win32/user", "win32/backend/headless", "win32/backend/gtk"],
    "win32/backend/headless": ["win32/user", "win32/gdi", "win32/backend/backend.h"],
    "win32/backend/gtk": ["win32/user", "win32/gdi", "win32/backend/headless"],
    "framework": ["base", "win32/kernel", "win32/gdi", "win32/user"],
    "services": ["base", "win32/kernel"],
}

# Code above the layer that has no window: it links neither the window layer nor a toolkit, so
# pelluvar-publish and the engine build and run where there is no screen.
ABOVE_WITHOUT_WINDOWS = {
    "product": ["base"],
    "updater/log": ["base", "win32/kernel"],
    "updater/engine": ["base", "win32/kernel", "services"],
    "format": ["base", "win32/kernel", "services"],
    "tools/publish": ["base", "win32/kernel", "services"],
    "tools/texts": ["base"],
}

# Our folders above the layer and which of the others each may include, as MAY_INCLUDE: the
# rest of a folder's reach follows from the rows it names. The product's names and texts are
# the bottom, shared by every program; the engine and the log never see the dialog, its skin
# or its resources, so that they run with no window. format/ is what the engine and the
# publisher share about the server: it sees only the product. Every folder of updater/ has a
# row.
OWN_MAY_INCLUDE = {
    "product": [],
    "format": ["product"],
    "updater/log": ["product"],
    # What every stage shares: the settings, names, a file's MD5, the task, the failure, the
    # sink and the lobby's interface.
    "updater/engine": ["updater/log", "format"],
    # The stages before the download: the plan of entries and the disk, and the check that
    # fetches and reads the manifest and plans it.
    "updater/engine/plan": ["updater/engine"],
    "updater/engine/check": ["updater/engine/plan"],
    # The stages after the plan, which never see each other, and the update that runs them.
    "updater/engine/fetch": ["updater/engine/plan"],
    "updater/engine/install": ["updater/engine/plan"],
    "updater/engine/update": ["updater/engine/fetch", "updater/engine/install"],
    "updater/res": ["product"],
    "updater/skin": ["updater/res"],
    "updater/app": ["updater/skin", "updater/engine", "updater/engine/check", "updater/engine/update"],
}

# Folders that may include any of ours but these.
OWN_MAY_NOT_INCLUDE = {
    # Build.exe starts the updater; it shares nothing with it but the product.
    "launcher": ["updater/app", "updater/engine", "updater/skin"],
    # The publisher packs and signs what the engine reads; it has no dialog.
    "tools/publish": ["updater/app", "updater/skin"],
    # The engine is tested through its own seams (UpdateSink, the lobby's interface) with
    # doubles of the tests' own, not through the dialog.
    "tests/engine": ["updater/app"],
}

CHECKED = ["platform", "product", "format", "updater", "launcher", "tools"]
OWN_CHECKED = ["product", "format", "updater", "launcher", "tools", "tests"]
OWN_INCLUDE = re.compile(
    r'^\s*#\s*include\s*[<"]((?:product|format|updater|launcher|tools|tests|bench)/[^">]+)[">]',
    re.M,
)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}
PLATFORM_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](platform/[^">]+)[">]', re.M)
TOOLKIT_INCLUDE = re.compile(
    r'^\s*#\s*include\s*[<"]((?:gtk|gdk|gdk-pixbuf|glib|gio|gobject|cairo|pango|atk|X11)'
    r'[-/][^">]*|glib\.h|cairo\.h|pango\.h)[">]',
    re.M,
)


def reach(folder, table=MAY_INCLUDE, seen=None):
    """The folders and single headers FOLDER of TABLE may include."""
    seen = set() if seen is None else seen
    if folder in seen:
        return set()
    seen.add(folder)
    allowed = {folder}
    for entry in table.get(folder, []):
        allowed.add(entry)
        if not entry.endswith(".h"):
            allowed |= reach(entry, table, seen)
    return allowed


def under(folder, top):
    return folder == top or folder.startswith(top + "/")


def own_row(folder):
    """The row of OWN_MAY_INCLUDE that FOLDER keeps to: the longest that it lies in, so that a
    folder of its own below a row (a stage of the engine) is held to its own row."""
    rows = [row for row in OWN_MAY_INCLUDE if under(folder, row)]
    return max(rows, key=len) if rows else None


def own_problem(folder, header):
    """Why FOLDER, one of ours above the layer, may not include HEADER of ours, or None."""
    target_folder = pathlib.PurePosixPath(header).parent.as_posix()
    row = own_row(folder)
    if row is not None:
        allowed = reach(row, OWN_MAY_INCLUDE)
        target_row = own_row(target_folder)
        if target_row is not None:
            ok = target_row in allowed
        else:
            ok = any(under(target_folder, f) for f in allowed)
        if not ok:
            return f"{row}/ may not include {target_folder}/"
        return None
    if under(folder, "updater"):
        return f"{folder} is not on the map (README.md)"
    for row, refused in OWN_MAY_NOT_INCLUDE.items():
        if under(folder, row):
            for f in refused:
                if under(target_folder, f):
                    return f"{row}/ never includes {f}/"
            return None
    return None


def stands_for(folder):
    """The folder of the layer whose row a folder keeps to: a Windows build's replacement keeps
    to the row of what it replaces."""
    for prefix in ("platform/windows/include/platform/", "platform/windows/"):
        if folder.startswith(prefix):
            return "platform/" + folder[len(prefix) :]
    return folder


def private(header):
    name = pathlib.PurePosixPath(header).name
    return name.endswith("_internal.h") or name.endswith("_table.h")


def check(source_dir):
    """Returns the broken rules as (file, line, message)."""
    problems = []
    for top in OWN_CHECKED:
        for path in sorted((source_dir / top).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            rel = path.relative_to(source_dir).as_posix()
            written_in = pathlib.PurePosixPath(rel).parent.as_posix()
            text = path.read_text(encoding="utf-8", errors="replace")
            for m in OWN_INCLUDE.finditer(text):
                why = own_problem(written_in, m.group(1))
                if why is not None:
                    problems.append((rel, text.count("\n", 0, m.start()) + 1, why))

    for top in CHECKED:
        for path in sorted((source_dir / top).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            rel = path.relative_to(source_dir).as_posix()
            written_in = pathlib.PurePosixPath(rel).parent.as_posix()
            windows = written_in == "platform/windows" or written_in.startswith("platform/windows/")
            folder = stands_for(written_in)
            text = path.read_text(encoding="utf-8", errors="replace")
            line_of = lambda m: text.count("\n", 0, m.start()) + 1

            in_gtk = folder == "platform/win32/backend/gtk" or folder.startswith(
                "platform/win32/backend/gtk/"
            )
            if not in_gtk:
                for m in TOOLKIT_INCLUDE.finditer(text):
                    problems.append(
                        (rel, line_of(m), f"{m.group(1)}: only win32/backend/gtk/ uses the toolkit")
                    )

            for m in PLATFORM_INCLUDE.finditer(text):
                header = m.group(1)
                target = header[len("platform/") :]
                target_folder = pathlib.PurePosixPath(target).parent.as_posix()
                why = None
                if target_folder == "windows" or target_folder.startswith("windows/"):
                    if not windows:
                        why = f"{header} is the Windows build's own"
                elif private(target) and folder != "platform/" + target_folder:
                    why = f"{header} is {target_folder}/'s own"
                elif folder == "platform" or folder.startswith("platform/"):
                    layer = folder[len("platform/") :] if folder != "platform" else ""
                    if layer not in MAY_INCLUDE:
                        why = f"{folder} is not on the map (platform/README.md)"
                    else:
                        allowed = reach(layer)
                        if target_folder not in allowed and target not in allowed:
                            why = f"{layer}/ may not include {target_folder}/"
                elif target_folder not in MAY_INCLUDE:
                    why = f"{header} is not in a folder of the map"
                else:
                    for restricted, entries in ABOVE_WITHOUT_WINDOWS.items():
                        if folder == restricted or folder.startswith(restricted + "/"):
                            if target_folder not in entries:
                                why = f"{restricted}/ works without {target_folder}/"
                            break
                if why is None:
                    continue
                problems.append((rel, line_of(m), why))
    return problems


def main():
    source_dir = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    if not (source_dir / "platform" / "README.md").is_file():
        print(f"{source_dir} is not the source tree (no platform/README.md)", file=sys.stderr)
        return 2
    problems = check(source_dir)
    for rel, line, why in sorted(problems):
        print(f"{rel}:{line}: {why}")
    if problems:
        print(f"{len(problems)} include(s) against the map of layers", file=sys.stderr)
        return 1
    print("includes follow the map of layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
