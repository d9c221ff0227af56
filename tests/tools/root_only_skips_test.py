#!/usr/bin/env python3
"""scripts/root-only-skips.py on ctest JUnit reports shaped as ctest writes them: GoogleTest skips
matched by the skip expression, node test runner subtests skipped in TAP, for want of root and
for other reasons."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "root-only-skips.py"


def gtest_case(name, status, body):
    skipped = '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>' if status == "notrun" else ""
    return (f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">{skipped}'
            f"<system-out>[ RUN      ] {name}\n{body}[  SKIPPED ] {name} (0 ms)\n</system-out>"
            "</testcase>")


def gtest_skip(name, reason):
    return gtest_case(name, "notrun", f"../../../../tests/agent/x_test.cpp:12: Skipped\n{reason}\n")


def node_file(name, *lines):
    output = "TAP version 13\n" + "".join(line + "\n" for line in lines) + "1..2\n"
    return (f'<testcase name="{name}" classname="{name}" time="1.0" status="run">'
            f"<system-out>{output}</system-out></testcase>")


def report(*cases):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="Linux-c++" tests="1">'
            + "".join(cases) + "</testsuite>\n")


ROOT_ONLY_CPP = gtest_skip("ForeignDescriptor.IsNeverFollowed", "needs root: acts as another user")
ROOT_ONLY_NODE = node_file(
    "dev_agent.other_user",
    "ok 1 - another user's connection is closed # SKIP needs root to run a client as another user",
    "ok 2 - our own connection is answered")


class RootOnlySkips(unittest.TestCase):
    def run_script(self, text, ci=None):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "report.xml"
            path.write_text(text)
            env = {k: v for k, v in os.environ.items() if k != "CI"}
            if ci is not None:
                env["CI"] = ci
            return subprocess.run([sys.executable, str(SCRIPT), str(path)], env=env,
                                  capture_output=True, text=True, check=False)

    def test_names_each_root_only_skip_and_nothing_else(self):
        result = self.run_script(report(
            ROOT_ONLY_CPP,
            ROOT_ONLY_NODE,
            gtest_skip("Descriptor.DeviceNode", "cannot create a device node here"),
            # Run, not skipped: the words alone in its output do not make it a skip.
            gtest_case("Descriptor.Readable", "run", "needs root is not said here\n"),
            node_file("dev_agent.quarnctl", "ok 1 - quarnctl status # SKIP QUARNCTL is not set")))
        self.assertEqual(result.returncode, 0, result.stderr)
        named = [line.strip() for line in result.stdout.splitlines() if line.startswith("  ")]
        self.assertEqual(named, [
            "ForeignDescriptor.IsNeverFollowed",
            "dev_agent.other_user :: another user's connection is closed",
        ])
        self.assertIn("2 safety test(s) skipped for want of root", result.stdout)

    def test_under_ci_a_root_only_skip_fails_the_run(self):
        cases = [("cpp", ROOT_ONLY_CPP), ("node", ROOT_ONLY_NODE)]
        for name, case in cases:
            with self.subTest(name):
                result = self.run_script(report(case), ci="true")
                self.assertEqual(result.returncode, 1)
                self.assertIn("FAILED", result.stdout)

    def test_a_run_without_such_skips_says_nothing(self):
        for ci in (None, "true"):
            with self.subTest(ci=ci):
                result = self.run_script(report(gtest_case("A.B", "run", "")), ci=ci)
                self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_an_empty_ci_is_no_ci(self):
        self.assertEqual(self.run_script(report(ROOT_ONLY_CPP), ci="").returncode, 0)


if __name__ == "__main__":
    unittest.main()
