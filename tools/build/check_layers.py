#!/usr/bin/env python3
"""Fails when an #include runs against the platform layer's map (platform/README.md).

usage: check_layers.py [SOURCE_DIR]

Every #include "platform/..." in platform/, updater/, launcher/ and tools/ is checked against
the folder it is written in: a folder of the layer includes itself and what its row of the map
lets it include, and what those may include in turn (the layer links down its table). A header
named *_internal.h or *_table.h is its own folder's alone. Only win32/backend/gtk/ includes a
toolkit's headers. The code above the layer includes any public header, except the folders
that must build without the window layer. A folder of platform/windows/ stands in for the
folder of the same path under platform/ (under include/platform/, for a header) and is held to
its row; only platform/windows/ includes its own headers, which name the real Win32.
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
    "updater/log": ["base", "win32/kernel"],
    "updater/engine": ["base", "win32/kernel", "services"],
    "tools/publish": ["base", "win32/kernel", "services"],
}

CHECKED = ["platform", "updater", "launcher", "tools"]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}
PLATFORM_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](platform/[^">]+)[">]', re.M)
TOOLKIT_INCLUDE = re.compile(
    r'^\s*#\s*include\s*[<"]((?:gtk|gdk|gdk-pixbuf|glib|gio|gobject|cairo|pango|atk|X11)'
    r'[-/][^">]*|glib\.h|cairo\.h|pango\.h)[">]',
    re.M,
)


def reach(folder, seen=None):
    """The folders and single headers FOLDER of the layer may include."""
    seen = set() if seen is None else seen
    if folder in seen:
        return set()
    seen.add(folder)
    allowed = {folder}
    for entry in MAY_INCLUDE.get(folder, []):
        allowed.add(entry)
        if not entry.endswith(".h"):
            allowed |= reach(entry, seen)
    return allowed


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
    for rel, line, why in problems:
        print(f"{rel}:{line}: {why}")
    if problems:
        print(f"{len(problems)} include(s) against platform/README.md", file=sys.stderr)
        return 1
    print("includes follow platform/README.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
