#!/usr/bin/python3
"""Runs end-to-end scenarios, each in a fresh session of its own.

    run.py --list              the scenario names
    run.py [NAME ...]          runs the named scenarios (all when none is named), one after the
                               other, each in its own dbus-run-session, and prints one result line
                               per scenario and a summary

The staged install comes from --stage or QUARN_E2E_STAGE; screenshots and logs go to
--artifacts or QUARN_ARTIFACTS (default: build/e2e-artifacts), one folder per scenario.
"""
import argparse
import glob
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.realpath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"
# The scenarios' session bus starts on demand only what tests/support/session-services holds:
# never a notification daemon, whichever is installed.
SESSION_BUS_CONFIG = os.path.join(HERE, "..", "support", "session-bus.conf")
PASS, FAIL, SKIP = "PASS", "FAIL", "SKIP"


def scenarios():
    """{name: unittest id} for every test method of the tests/e2e/test_*.py modules."""
    sys.path.insert(0, HERE)
    suite = unittest.defaultTestLoader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    found = {}

    def collect(node):
        if isinstance(node, unittest.TestSuite):
            for child in node:
                collect(child)
        elif isinstance(node, unittest.loader._FailedTest):  # an import error: make it loud
            raise SystemExit(f"cannot load {node.id()}: {node._exception}")
        else:
            name = node.id().rpartition(".")[2].removeprefix("test_")
            if name in found:
                raise SystemExit(f"two scenarios are named {name}")
            found[name] = node.id()

    collect(suite)
    return found


def run_inside(name):
    """Runs one scenario in this process (already inside its own session bus)."""
    test_id = scenarios()[name]
    suite = unittest.defaultTestLoader.loadTestsFromName(test_id)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    if result.skipped and result.testsRun == len(result.skipped):
        return 77
    return 0 if result.wasSuccessful() else 1


def show_logs(artifacts, name):
    folder = os.path.join(artifacts, name, "logs")
    for path in sorted(glob.glob(os.path.join(folder, "*.stderr.txt"))):
        with open(path, encoding="utf-8", errors="replace") as file:
            tail = file.read().splitlines()[-25:]
        if tail:
            print(f"--- last lines of {path}")
            print("\n".join(tail))
    print(f"--- screenshots and logs: {os.path.join(artifacts, name)}")


def run_outside(names, artifacts):
    results = []
    for name in names:
        started = time.monotonic()
        status = subprocess.run(
            ["dbus-run-session", f"--config-file={SESSION_BUS_CONFIG}", "--", SYSTEM_PYTHON,
             os.path.realpath(__file__), "--inside", name],
            check=False).returncode
        seconds = time.monotonic() - started
        outcome = {0: PASS, 77: SKIP}.get(status, FAIL)
        if outcome == FAIL:
            show_logs(artifacts, name)
        print(f"e2e scenario {name}: {outcome} ({seconds:.1f} s)", flush=True)
        results.append(outcome)
    if len(names) > 1:
        print(f"e2e: {results.count(PASS)} passed, {results.count(FAIL)} failed, "
              f"{results.count(SKIP)} skipped of {len(names)}")
    if FAIL in results:
        return 1
    return 77 if results and all(outcome == SKIP for outcome in results) else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("names", nargs="*")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--stage")
    parser.add_argument("--artifacts")
    args = parser.parse_args()
    if args.stage:
        os.environ["QUARN_E2E_STAGE"] = os.path.realpath(args.stage)
    if args.artifacts:
        os.environ["QUARN_ARTIFACTS"] = os.path.realpath(args.artifacts)
    # With a sanitizer build, GTK's and WebKit's libraries leave allocations behind at exit, and
    # LeakSanitizer would replace the app's exit status with its own.
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    os.environ.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")  # a finding should say where
    os.environ.setdefault("QUARN_ARTIFACTS", os.path.realpath(os.path.join(HERE, "..", "..", "build", "e2e-artifacts")))

    known = scenarios()
    if args.list:
        print("\n".join(known))
        return 0
    unknown = [name for name in args.names if name not in known]
    if unknown:
        parser.error(f"no such scenario: {', '.join(unknown)} (see --list)")
    if args.inside:
        return run_inside(args.names[0])
    return run_outside(args.names or list(known), os.environ["QUARN_ARTIFACTS"])


if __name__ == "__main__":
    sys.exit(main())
