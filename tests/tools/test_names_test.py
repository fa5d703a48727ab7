#!/usr/bin/env python3
"""Every test of the build has a name that ctest -R and a history of results
can follow: at most 100 characters, no blank, and no pointer value.

    test_names_test.py CTEST BUILD_DIR

A parameterised case without a name of its own is named by CTest after its
value, printed: pointers (0x...) and the bytes of whole objects, which change
from build to build, and texts of any length.
"""

import json
import re
import subprocess
import sys

LONGEST = 100
POINTER = re.compile(r"0x[0-9a-fA-F]")
BLANK = re.compile(r"\s")


def problems(name):
    found = []
    if len(name) > LONGEST:
        found.append(f"{len(name)} characters")
    if POINTER.search(name):
        found.append("a pointer value")
    if BLANK.search(name):
        found.append("a blank")
    return found


def main():
    ctest, build = sys.argv[1:3]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    names = [test["name"] for test in json.loads(listing)["tests"]]
    bad = [(name, problems(name)) for name in names if problems(name)]
    for name, found in bad:
        print(f"{name[:120]!r}: {', '.join(found)}")
    print(f"test names: {len(names)}, {len(bad)} that no one can follow")
    return 1 if bad or not names else 0


if __name__ == "__main__":
    sys.exit(main())
