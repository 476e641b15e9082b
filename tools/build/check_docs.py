#!/usr/bin/env python3
"""Fails when the documentation misses a setting the updater reads or a code the publisher
exits with, or names one that is gone.

usage: check_docs.py [SOURCE_DIR]

The settings are the section and key of every ReadProfileString and ReadNumber call in
updater/app/settings_reader.cpp; each must have a row of the settings table (a row of README.md
or docs/*.md whose first cell is `login.ini` or `Pelluvar.INI`) naming its section and key as
the code spells them. The exit codes are the values of enum Exit in tools/publish (written
"Name = N"); each must have a row "| N |" in the table of exit codes (the table whose header is
"| code | meaning |"), and that table may hold no other.
"""

import pathlib
import re
import sys

SETTINGS_READER = "updater/app/settings_reader.cpp"
# The first argument is the file (no literal, no comma); section and key are the literals after.
READ_CALL = re.compile(
    r'\b(?:ReadProfileString|ReadNumber)\s*\(\s*[^",;()]*(?:\(\s*\))?\s*,\s*"([^"]*)"\s*,\s*"([^"]*)"'
)
SETTINGS_FILES = ("`login.ini`", "`Pelluvar.INI`")
EXIT_ENUM = re.compile(r"\benum\s+(?:class\s+)?Exit\b[^{]*\{([^}]*)\}")
EXIT_VALUE = re.compile(r"\b(\w+)\s*=\s*(\d+)")
EXIT_TABLE_HEADER = re.compile(r"^\|\s*code\s*\|\s*meaning\s*\|\s*$")


def documents(root):
    return [root / "README.md"] + sorted((root / "docs").glob("*.md"))


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def settings_read(root):
    text = (root / SETTINGS_READER).read_text(encoding="utf-8")
    return sorted(set(READ_CALL.findall(text)))


def settings_documented(docs):
    """(section, key) of every row of the settings tables, with where it is."""
    rows = {}
    for doc, lines in docs.items():
        for number, line in enumerate(lines, 1):
            if not line.startswith("|"):
                continue
            row = cells(line)
            if len(row) >= 3 and row[0] in SETTINGS_FILES:
                rows[(row[1].strip("`"), row[2].strip("`"))] = f"{doc}:{number}"
    return rows


def exit_codes(root):
    """{code: name} of enum Exit, wherever in tools/publish it lives."""
    found = {}
    for source in sorted((root / "tools/publish").rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        for body in EXIT_ENUM.findall(source.read_text(encoding="utf-8")):
            for name, value in EXIT_VALUE.findall(body):
                found[int(value)] = name
    return found


def exit_codes_documented(docs):
    """{code: where} of the rows of every table of exit codes."""
    rows = {}
    for doc, lines in docs.items():
        in_table = False
        for number, line in enumerate(lines, 1):
            if EXIT_TABLE_HEADER.match(line):
                in_table = True
                continue
            if not line.startswith("|"):
                in_table = False
                continue
            if in_table:
                first = cells(line)[0]
                if first.isdigit():
                    rows[int(first)] = f"{doc}:{number}"
    return rows


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    docs = {}
    for path in documents(root):
        if path.is_file():
            docs[path.relative_to(root)] = path.read_text(encoding="utf-8").splitlines()
    problems = []

    read = settings_read(root)
    if not read:
        problems.append(f"{SETTINGS_READER}: no ReadProfileString or ReadNumber call found")
    documented = settings_documented(docs)
    for section, key in read:
        if (section, key) not in documented:
            problems.append(f"setting [{section}] {key} ({SETTINGS_READER}) has no row in the "
                            "settings table")
    for (section, key), where in sorted(documented.items()):
        if (section, key) not in read:
            problems.append(f"{where}: setting [{section}] {key} is not read by {SETTINGS_READER}")

    codes = exit_codes(root)
    if not codes:
        problems.append("tools/publish: no enum Exit with values found")
    documented_codes = exit_codes_documented(docs)
    for code, name in sorted(codes.items()):
        if code not in documented_codes:
            problems.append(f"exit code {code} ({name}) of pelluvar-publish has no row in the "
                            "table of exit codes")
    for code, where in sorted(documented_codes.items()):
        if code not in codes:
            problems.append(f"{where}: exit code {code} is not one of pelluvar-publish's")

    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"{len(read)} settings and {len(codes)} exit codes documented")
    return 0


if __name__ == "__main__":
    sys.exit(main())
