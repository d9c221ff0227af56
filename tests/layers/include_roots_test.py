#!/usr/bin/env python3
"""Each layer's sources compile with include roots that reach their own layer and the layers
below it, and nothing else: the C++ compiler preprocesses one include at a time with exactly the
include folders the build gives a layer's target (written by tests/layers/CMakeLists.txt), and a
header of a higher layer or of the desktop libraries must not be found.

Usage: include_roots_test.py <compiler> <folder of <target>.txt files> [<target>...]: the
targets whose cases run (the GTK backend and the app exist only in a build with the GUI)."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

# target -> (include, found?)
CASES = {
    "quarn_agent": [
        ('"agent/descriptor.hpp"', True),
        ('"app/commands.hpp"', False),
        ('"shell/window.hpp"', False),
        ('"quarnctl/command.hpp"', False),
        # A root is a folder of links, so ".." stays inside it (the layer check refuses ".."
        # outright, as the compiler still finds a climb from the including file's own folder).
        ('"agent/../app/events.hpp"', False),
    ],
    "quarn_shell": [
        ('"shell/window.hpp"', True),
        # The core's own sources see the core's headers.
        ('"shell/core/page_route.hpp"', True),
        ('"shell/gtk/paths.hpp"', False),
        ('"shell/gtk/public/gtk_backend.hpp"', False),
        ('"agent/descriptor.hpp"', False),
        ('"app/commands.hpp"', False),
        ("<glib.h>", False),
        ('"shell/core/../gtk/paths.hpp"', False),
        # The interface and the core are roots of their own: a climb out of the core's root finds
        # no interface header.
        ('"shell/core/../window.hpp"', False),
    ],
    "quarn_app": [
        ('"app/commands.hpp"', True),
        ('"agent/descriptor.hpp"', True),
        ('"shell/window.hpp"', True),
        ('"shell/gtk/paths.hpp"', False),
        # The app builds on the interface: the core's headers and the backend's entry are not
        # in sight, nor the interface's folder by its own name.
        ('"shell/core/page_route.hpp"', False),
        ('"shell/core/app_core.hpp"', False),
        ('"shell/gtk/public/gtk_backend.hpp"', False),
        ('"shell/interface/window.hpp"', False),
        ('"config/application_context.hpp"', False),
        ("<gtk/gtk.h>", False),
        ("<webkit2/webkit2.h>", False),
    ],
    "quarnctl": [
        ('"quarnctl/command.hpp"', True),
        ('"agent/descriptor.hpp"', True),
        ('"shell/window.hpp"', False),
        ('"app/commands.hpp"', False),
    ],
    "quarn_shell_gtk": [
        ('"shell/gtk/paths.hpp"', True),
        ('"shell/window.hpp"', True),
        ('"shell/core/app_core.hpp"', True),
        ('"shell/gtk/public/gtk_backend.hpp"', True),
        # A climb that stays inside a root's own folders finds the file.
        ('"shell/gtk/tray/../paths.hpp"', True),
        ("<gtk/gtk.h>", True),
        ("<webkit2/webkit2.h>", True),
        ("<libayatana-appindicator/app-indicator.h>", True),
        ('"app/commands.hpp"', False),
        ('"agent/descriptor.hpp"', False),
        ('"shell/gtk/../../app/commands.hpp"', False),
    ],
    "quarn-control": [
        ('"app/setup.hpp"', True),
        ('"shell/builder.hpp"', True),
        ('"shell/gtk/public/gtk_backend.hpp"', True),
        ('"config/application_context.hpp"', True),
        ('"shell/core/app_core.hpp"', False),
        ("<gtk/gtk.h>", False),
        ("<glib.h>", False),
        ('"shell/gtk/paths.hpp"', False),
        ('"src/app/setup.hpp"', False),
    ],
    # The fake backend, which the app's tests run on: a backend on the shared core.
    "quarn_shell_fake": [
        ('"fake/fake_app.hpp"', True),
        ('"shell/window.hpp"', True),
        ('"shell/core/app_core.hpp"', True),
        ('"shell/gtk/paths.hpp"', False),
        ('"shell/gtk/public/gtk_backend.hpp"', False),
        ("<gtk/gtk.h>", False),
    ],
}

COMPILER = ""
ROOTS = pathlib.Path()
TARGETS = []


def preprocess(target, include):
    folders = [line for line in (ROOTS / f"{target}.txt").read_text().splitlines() if line]
    flags = [f"-I{folder}" for folder in folders]
    # An empty working folder: a quoted include must not be found beside the probe.
    with tempfile.TemporaryDirectory() as empty:
        return subprocess.run([COMPILER, "-std=c++23", "-E", "-x", "c++", "-o", "/dev/null", *flags,
                               "-"], input=f"#include {include}\n", cwd=empty,
                              capture_output=True, text=True, timeout=120)


class IncludeRoots(unittest.TestCase):
    def test_every_chosen_target_has_its_cases(self):
        self.assertTrue(TARGETS)
        self.assertEqual([t for t in TARGETS if t not in CASES], [])

    def test_each_layer_reaches_exactly_what_it_may(self):
        for target in TARGETS:
            for include, found in CASES[target]:
                with self.subTest(target=target, include=include):
                    done = preprocess(target, include)
                    if found:
                        self.assertEqual(done.returncode, 0, done.stderr)
                    else:
                        self.assertNotEqual(done.returncode, 0, f"{include} was found")
                        # The one failure that counts: this very header is not found.
                        self.assertIn(f"{include[1:-1]}: No such file or directory", done.stderr)


if __name__ == "__main__":
    COMPILER, ROOTS, TARGETS = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
    unittest.main(argv=sys.argv[:1])
