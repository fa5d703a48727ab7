#!/usr/bin/env python3
"""The manual pages name every environment variable their program reads,
and each points to the other under SEE ALSO.

    man_pages_test.py SOURCE_DIR

A variable that the source asks for by name (getenv("NAME"), or the drive
map's "TALMAIL_DRIVE_" and its letter) must stand in the table below, so that
a new one cannot go undocumented; the C library reads the locale and the
time zone on its own, so those are in the table by hand.
"""

import pathlib
import re
import sys

# variable (a trailing "_" for a family of them) -> the pages that list it
VARIABLES = {
    "WAFFLE": ["talmail.1", "talmailctl.1"],
    "TALMAIL_DRIVE_": ["talmail.1", "talmailctl.1"],
    "MRXDEBUG": ["talmail.1"],
    "TALMAIL_EXIT": ["talmail.1"],
    "TALMAIL_FILE_MODE": ["talmail.1", "talmailctl.1"],
    "SYSTEMD_UNIT_PATH": ["talmailctl.1"],
    "TALMAILCTL_TODAY": ["talmailctl.1"],
    "NO_COLOR": ["talmailctl.1"],
    "COLUMNS": ["talmailctl.1"],
    "LC_ALL": ["talmail.1", "talmailctl.1"],
    "LC_CTYPE": ["talmail.1", "talmailctl.1"],
    "LANG": ["talmail.1", "talmailctl.1"],
    "TZ": ["talmail.1", "talmailctl.1"],
}
SEE_ALSO = {"talmail.1": "talmailctl", "talmailctl.1": "talmail"}


def section(page_text, name):
    lines = page_text.split("\n")
    start = next((k for k, line in enumerate(lines) if line == f".SH {name}"), None)
    if start is None:
        return []
    end = next((k for k in range(start + 1, len(lines)) if lines[k].startswith(".SH ")), len(lines))
    return lines[start + 1:end]


def listed_variables(page_text):
    """The names in the tag lines of ENVIRONMENT: the line after each .TP."""
    body = section(page_text, "ENVIRONMENT")
    tags = [body[k + 1] for k, line in enumerate(body[:-1]) if line == ".TP"]
    return {name for tag in tags for name in re.findall(r"[A-Z][A-Z0-9_]+", tag)}


def read_by_name(source_dir):
    names = set()
    for path in (source_dir / "src").rglob("*.cc"):
        text = path.read_text(encoding="utf-8")
        names.update(re.findall(r'getenv\("([A-Z0-9_]+)"\)', text))
        names.update(re.findall(r'"([A-Z0-9_]+_)"', text) if "getenv(" in text else [])
    return names


def problems(source_dir):
    found = []
    for name in sorted(read_by_name(source_dir) - VARIABLES.keys()):
        found.append(f"the source reads {name}, which no manual page is said to list")
    for page, other in SEE_ALSO.items():
        text = (source_dir / "doc" / page).read_text(encoding="utf-8")
        listed = listed_variables(text)
        for name, pages in VARIABLES.items():
            present = any(n.startswith(name) for n in listed) if name.endswith("_") else name in listed
            if page in pages and not present:
                found.append(f"doc/{page} does not list {name} under ENVIRONMENT")
        if not any(re.search(rf"\b{other}\b.*\(1\)", line) for line in section(text, "SEE ALSO")):
            found.append(f"doc/{page} has no SEE ALSO to {other}(1)")
    return found


def main():
    found = problems(pathlib.Path(sys.argv[1]))
    for problem in found:
        print(problem)
    if found:
        return 1
    print(f"manual pages: {len(VARIABLES)} variables listed, each page pointing to the other")
    return 0


if __name__ == "__main__":
    sys.exit(main())
