#!/usr/bin/env python3
"""Every test of this build has a ctest timeout of its own, so a test that hangs fails by its own
limit, never by the runner's. Reads the build's test list as ctest gives it (ctest --show-only)."""

import json
import subprocess
import sys


def missing_timeouts(listing):
    missing = []
    for test in listing.get("tests", []):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if float(properties.get("TIMEOUT", 0) or 0) <= 0:
            missing.append(test["name"])
    return missing


def main(build_dir):
    shown = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                           capture_output=True, text=True, check=True, timeout=240)
    listing = json.loads(shown.stdout)
    if not listing.get("tests"):
        print("ctest listed no tests", file=sys.stderr)
        return 1
    missing = missing_timeouts(listing)
    for name in missing:
        print(f"{name}: no TIMEOUT property", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
