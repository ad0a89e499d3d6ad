#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every tracked file is under the project's licence, Apache-2.0, and says so: its SPDX line
in its first two lines (after a shebang line, or the comment opener a format needs), or, for a
file that cannot carry one, an annotation in REUSE.toml (https://reuse.software). No file
names another licence anywhere in it.

    licence-lines-test.py SOURCE_DIR

Skips (status 77) outside a git checkout, where nothing says which files are the project's.
"""

import re
import subprocess
import sys
import tomllib
from pathlib import Path

LICENCE = "Apache-2.0"
HEAD_LINES = 2
# The licence's own text, which REUSE leaves out of its rules too.
LICENCE_TEXT = "LICENSE"
SKIPPED = 77
# Spelled in two parts so that this file's own text holds no such line.
MARKER = "SPDX-" + "License-Identifier:"
IDENTIFIER = re.compile(re.escape(MARKER.encode()) + rb"\s*([A-Za-z0-9.+-]+)")


def tracked_files(source_dir):
    listing = subprocess.run(["git", "-C", str(source_dir), "ls-files", "-z"],
                             capture_output=True, check=False)
    if listing.returncode != 0:
        return None
    return [name for name in listing.stdout.decode().split("\0") if name]


def glob_regex(pattern):
    """A REUSE.toml path pattern as a regex: * within a folder, ** across folders, \\* a star."""
    parts = []
    i = 0
    while i < len(pattern):
        if pattern.startswith("\\*", i):
            parts.append(re.escape("*"))
            i += 2
        elif pattern.startswith("**", i):
            parts.append(".*")
            i += 2
        elif pattern[i] == "*":
            parts.append("[^/]*")
            i += 1
        else:
            parts.append(re.escape(pattern[i]))
            i += 1
    return re.compile("".join(parts) + r"\Z")


def annotations(source_dir, faults):
    """The path patterns REUSE.toml puts under the licence, checking what it says of each."""
    path = source_dir / "REUSE.toml"
    if not path.exists():
        return []
    try:
        with path.open("rb") as stream:
            reuse = tomllib.load(stream)
    except tomllib.TOMLDecodeError as error:
        faults.append(f"REUSE.toml: not TOML: {error}")
        return []
    if reuse.get("version") != 1:
        faults.append(f"REUSE.toml: version is {reuse.get('version')!r}, expected 1")
    patterns = []
    for number, annotation in enumerate(reuse.get("annotations", []), start=1):
        licence = annotation.get("SPDX-License-Identifier")
        if licence != LICENCE:
            faults.append(f"REUSE.toml: annotation {number} is under {licence!r}, not {LICENCE}")
        if not annotation.get("SPDX-FileCopyrightText"):
            faults.append(f"REUSE.toml: annotation {number} names no SPDX-FileCopyrightText")
        paths = annotation.get("path", [])
        patterns += [paths] if isinstance(paths, str) else paths
    return patterns


def main():
    source_dir = Path(sys.argv[1])
    files = tracked_files(source_dir)
    if files is None:
        print(f"{source_dir} is not a git checkout: nothing lists its files; skipped")
        return SKIPPED

    faults = []
    patterns = annotations(source_dir, faults)
    matchers = {pattern: glob_regex(pattern) for pattern in patterns}
    used = set()
    with_line = covered = 0
    for name in files:
        path = source_dir / name
        if not path.is_file():
            continue  # deleted in the work tree, not yet in git
        content = path.read_bytes()
        head = b"\n".join(content.split(b"\n")[:HEAD_LINES])
        others = {found.decode() for found in IDENTIFIER.findall(content)} - {LICENCE}
        if others:
            faults.append(f"{name}: under {', '.join(sorted(others))}, not {LICENCE}")
        annotated = [pattern for pattern, regex in matchers.items() if regex.match(name)]
        used.update(annotated)
        if any(found.decode() == LICENCE for found in IDENTIFIER.findall(head)):
            with_line += 1
        elif annotated:
            covered += 1
        elif name != LICENCE_TEXT:
            faults.append(f"{name}: no '{MARKER} {LICENCE}' in its first {HEAD_LINES} lines, "
                          "and REUSE.toml does not cover it")
    for pattern in patterns:
        if pattern not in used:
            faults.append(f"REUSE.toml: '{pattern}' matches no tracked file")

    print(f"{len(files)} tracked files: {with_line} with the SPDX line, {covered} covered by "
          f"REUSE.toml, {int(LICENCE_TEXT in files)} the licence text")
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
