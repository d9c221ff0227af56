#!/usr/bin/env python3
"""Names the tests that skipped for want of root, from ctest's JUnit report.

Tests that act as another local user guard the owner checks; without root they skip. A developer
who runs the suite as themselves must learn which checks went unguarded, so every such skip is
listed. Under CI (CI set and not empty) any such skip fails the run.

A C++ test skips with a message that starts "needs root" (tests/support/unprivileged.hpp); the
development agent's node tests skip with a reason that starts the same way, which node's test
runner prints on the subtest's line ("# SKIP needs root ..." in TAP, its form for a pipe;
"# needs root ..." in its form for a terminal).

Usage: root-only-skips.py REPORT.xml   Exit status 1 under CI when any such skip is found.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_REASON = re.compile(r"^needs root\b", re.MULTILINE)
NODE_SKIP = re.compile(
    r"^\s*(?:ok \d+ - (?P<tap>.*?) # SKIP|\S+ (?P<terminal>.*?) \([\d.]+m?s\) #) (?P<reason>needs root.*)$",
    re.MULTILINE,
)


def root_only_skips(report_path):
    """(test, subtest or None) for every skip for want of root in the report."""
    found = []
    for case in ElementTree.parse(report_path).getroot().iter("testcase"):
        name = case.get("name", "?")
        output = "".join(part.text or "" for part in case.iter("system-out"))
        if case.find("skipped") is not None and GTEST_REASON.search(output):
            found.append((name, None))
        for match in NODE_SKIP.finditer(output):
            found.append((name, match.group("tap") or match.group("terminal")))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    skips = root_only_skips(argv[1])
    if not skips:
        return 0
    under_ci = bool(os.environ.get("CI"))
    heading = "FAILED" if under_ci else "WARNING"
    print()
    print(f"{heading}: {len(skips)} safety test(s) skipped for want of root; the owner checks")
    print("they guard went untested in this run. Run the tests as root to include them:")
    for test, subtest in skips:
        print(f"  {test}" + (f" :: {subtest}" if subtest else ""))
    return 1 if under_ci else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
