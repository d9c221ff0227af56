#!/usr/bin/env python3
"""scripts/check-layers.py run as a child process on small source trees of one file each: every
rule it enforces is broken once, with the report it must print, and every kind of include it must
let through is shown passing."""

import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

# (file under the tree, include line) -> the one line the check must print for it.
BROKEN = [
    ("src/agent/a.cpp", '#include "app/commands.hpp"',
     'src/agent/a.cpp:2: agent must not include "app/commands.hpp" (layer app); it may include agent, base'),
    ("src/agent/a.cpp", '#include "shell/window.hpp"',
     'src/agent/a.cpp:2: agent must not include "shell/window.hpp" (layer shell); it may include agent, base'),
    ("src/base/result.hpp", '#include "agent/descriptor.hpp"',
     'src/base/result.hpp:2: base must not include "agent/descriptor.hpp" (layer agent); it may include base'),
    ("src/shell/interface/window.hpp", '#include "shell/gtk/paths.hpp"',
     'src/shell/interface/window.hpp:2: shell must not include "shell/gtk/paths.hpp" (layer shell/gtk); it may include shell, base'),
    ("src/shell/interface/window.hpp", '#include "shell/core/page_route.hpp"',
     'src/shell/interface/window.hpp:2: shell must not include "shell/core/page_route.hpp" (layer shell/core); it may include shell, base'),
    ("src/shell/core/policy.cpp", '#include "app/commands.hpp"',
     'src/shell/core/policy.cpp:2: shell/core must not include "app/commands.hpp" (layer app); it may include shell/core, base, shell'),
    ("src/shell/core/policy.cpp", '#include <glib.h>',
     'src/shell/core/policy.cpp:2: shell/core must not include the desktop library header <glib.h>: only shell/gtk may'),
    ("src/shell/core/policy.cpp", '#include "shell/gtk/public/gtk_backend.hpp"',
     'src/shell/core/policy.cpp:2: shell/core must not include "shell/gtk/public/gtk_backend.hpp" (layer shell/gtk/public); it may include shell/core, base, shell'),
    ("src/shell/gtk/page_view.cpp", '#include "app/commands.hpp"',
     'src/shell/gtk/page_view.cpp:2: shell/gtk must not include "app/commands.hpp" (layer app); it may include shell/gtk, base, shell, shell/core, shell/gtk/public'),
    ("src/shell/gtk/public/gtk_backend.hpp", '#include "shell/gtk/paths.hpp"',
     'src/shell/gtk/public/gtk_backend.hpp:2: shell/gtk/public must not include "shell/gtk/paths.hpp" (layer shell/gtk); it may include shell/gtk/public, base, shell'),
    ("src/shell/gtk/public/gtk_backend.hpp", '#include <gtk/gtk.h>',
     'src/shell/gtk/public/gtk_backend.hpp:2: shell/gtk/public must not include the desktop library header <gtk/gtk.h>: only shell/gtk may'),
    ("src/app/show.cpp", '#include <gtk/gtk.h>',
     'src/app/show.cpp:2: app must not include the desktop library header <gtk/gtk.h>: only shell/gtk may'),
    ("src/app/show.cpp", '#include "shell/gtk/desktop_app.hpp"',
     'src/app/show.cpp:2: app must not include "shell/gtk/desktop_app.hpp" (layer shell/gtk); it may include app, base, agent, shell'),
    # The app builds on the interface: the core is the backends', the backend is main.cpp's to name.
    ("src/app/show.cpp", '#include "shell/core/page_route.hpp"',
     'src/app/show.cpp:2: app must not include "shell/core/page_route.hpp" (layer shell/core); it may include app, base, agent, shell'),
    ("src/app/show.cpp", '#include "shell/gtk/public/gtk_backend.hpp"',
     'src/app/show.cpp:2: app must not include "shell/gtk/public/gtk_backend.hpp" (layer shell/gtk/public); it may include app, base, agent, shell'),
    ("src/main.cpp", '#include <webkit2/webkit2.h>',
     'src/main.cpp:2: main.cpp must not include the desktop library header <webkit2/webkit2.h>: only shell/gtk may'),
    ("src/main.cpp", '#include "shell/gtk/paths.hpp"',
     'src/main.cpp:2: main.cpp must not include "shell/gtk/paths.hpp" (layer shell/gtk); it may include main.cpp, base, agent, shell, shell/gtk/public, app, config'),
    ("src/main.cpp", '#include "shell/core/app_core.hpp"',
     'src/main.cpp:2: main.cpp must not include "shell/core/app_core.hpp" (layer shell/core); it may include main.cpp, base, agent, shell, shell/gtk/public, app, config'),
    ("src/quarnctl/main.cpp", '#include "app/commands.hpp"',
     'src/quarnctl/main.cpp:2: quarnctl must not include "app/commands.hpp" (layer app); it may include quarnctl, base, agent'),
    ("src/agent/a.cpp", '#include_next "app/commands.hpp"',
     'src/agent/a.cpp:2: agent must not include "app/commands.hpp" (layer app); it may include agent, base'),
    # Paths are judged normalized: an empty or "." step does not hide the folder after it.
    ("src/shell/interface/window.hpp", '#include "shell//gtk/paths.hpp"',
     'src/shell/interface/window.hpp:2: shell must not include "shell//gtk/paths.hpp" (layer shell/gtk); it may include shell, base'),
    ("src/shell/interface/window.hpp", '#include "shell/./gtk/paths.hpp"',
     'src/shell/interface/window.hpp:2: shell must not include "shell/./gtk/paths.hpp" (layer shell/gtk); it may include shell, base'),
    ("src/app/show.cpp", '#include "shell/./core/page_route.hpp"',
     'src/app/show.cpp:2: app must not include "shell/./core/page_route.hpp" (layer shell/core); it may include app, base, agent, shell'),
    ("src/app/show.cpp", '#include <./gtk/gtk.h>',
     'src/app/show.cpp:2: app must not include the desktop library header <./gtk/gtk.h>: only shell/gtk may'),
    # ".." is refused in any include, wherever it climbs from and whatever it reaches; the report
    # says what the path reaches, or what to write instead.
    ("src/agent/a.cpp", '#include "agent/../app/events.hpp"',
     'src/agent/a.cpp:2: agent must not include "agent/../app/events.hpp": ".." is refused in an include path; '
     'it reaches "app/events.hpp" (layer app), which agent may not include'),
    ("src/agent/a.cpp", '#include "../app/commands.hpp"',
     'src/agent/a.cpp:2: agent must not include "../app/commands.hpp": ".." is refused in an include path; '
     'it reaches "app/commands.hpp" (layer app), which agent may not include'),
    ("src/shell/core/policy.cpp", '#include "shell/core/../gtk/paths.hpp"',
     'src/shell/core/policy.cpp:2: shell/core must not include "shell/core/../gtk/paths.hpp": ".." is refused in an '
     'include path; it reaches "shell/gtk/paths.hpp" (layer shell/gtk), which shell/core may not include'),
    ("src/app/show.cpp", '#include "shell/../shell/core/page_route.hpp"',
     'src/app/show.cpp:2: app must not include "shell/../shell/core/page_route.hpp": ".." is refused in an '
     'include path; it reaches "shell/core/page_route.hpp" (layer shell/core), which app may not include'),
    ("src/app/show.cpp", '#include "../shell/core/page_route.hpp"',
     'src/app/show.cpp:2: app must not include "../shell/core/page_route.hpp": ".." is refused in an '
     'include path; it reaches "shell/core/page_route.hpp" (layer shell/core), which app may not include'),
    ("src/agent/a.cpp", '#include <agent/../app/commands.hpp>',
     'src/agent/a.cpp:2: agent must not include "agent/../app/commands.hpp": ".." is refused in an include path; '
     'it reaches "app/commands.hpp" (layer app), which agent may not include'),
    ("src/shell/gtk/page_view.cpp", '#include "../window.hpp"',
     'src/shell/gtk/page_view.cpp:2: shell/gtk must not include "../window.hpp": ".." is refused in an include path; '
     'write "shell/window.hpp"'),
    # An interface header is named by its root, not by its folder.
    ("src/shell/gtk/page_view.cpp", '#include "../interface/window.hpp"',
     'src/shell/gtk/page_view.cpp:2: shell/gtk must not include "../interface/window.hpp": ".." is refused in an '
     'include path; write "shell/window.hpp"'),
    ("src/shell/core/policy.cpp", '#include "shell/core/../window.hpp"',
     'src/shell/core/policy.cpp:2: shell/core must not include "shell/core/../window.hpp": ".." is refused in an '
     'include path; write "shell/window.hpp"'),
    ("src/agent/a.cpp", '#include "agent/sub/../utf8.hpp"',
     'src/agent/a.cpp:2: agent must not include "agent/sub/../utf8.hpp": ".." is refused in an include path; '
     'write "agent/utf8.hpp"'),
    ("src/agent/a.cpp", '#include "agent/../../src/app/events.hpp"',
     'src/agent/a.cpp:2: agent must not include "agent/../../src/app/events.hpp": ".." is refused in an include '
     'path; it lands outside src/'),
    ("src/agent/a.cpp", '#include "../../tests/support/waiting.hpp"',
     'src/agent/a.cpp:2: agent must not include "../../tests/support/waiting.hpp": ".." is refused in an include '
     'path; it lands outside src/'),
    ("src/agent/a.cpp", '#include "../extra/thing.hpp"',
     'src/agent/a.cpp:2: agent must not include "../extra/thing.hpp": ".." is refused in an include path; '
     'it lands in no layer'),
    ("src/extra/thing.cpp", '#include <string>',
     'src/extra/thing.cpp:1: a source file in no layer; add its folder to the table in scripts/check-layers.py'),
]

# Includes each layer may make.
ALLOWED = [
    ("src/agent/a.cpp", '#include "agent/utf8.hpp"'),
    ("src/agent/a.cpp", '#include "utf8.hpp"'),
    ("src/agent/a.cpp", '#include "base/result.hpp"'),
    ("src/agent/a.cpp", '#include <nlohmann/json.hpp>'),
    ("src/shell/core/policy.cpp", '#include "shell/context.hpp"'),
    ("src/shell/core/policy.cpp", '#include "shell/core/page_route.hpp"'),
    ("src/shell/core/policy.cpp", '#include "page_route.hpp"'),
    ("src/shell/interface/builder.hpp", '#include "shell/context.hpp"'),
    ("src/shell/interface/builder.hpp", '#include "context.hpp"'),
    ("src/shell/gtk/page_view.cpp", '#include <webkit2/webkit2.h>'),
    ("src/shell/gtk/page_view.cpp", '#include "shell/window.hpp"'),
    ("src/shell/gtk/page_view.cpp", '#include "shell/core/app_core.hpp"'),
    ("src/shell/gtk/desktop_app.cpp", '#include "shell/gtk/public/gtk_backend.hpp"'),
    ("src/shell/gtk/public/gtk_backend.hpp", '#include "shell/builder.hpp"'),
    ("src/shell/gtk/page_view.cpp", '#include "./paths.hpp"'),
    ("src/shell/gtk/page_view.cpp", '#include "shell//window.hpp"'),
    ("src/app/show.cpp", '#include "agent/descriptor.hpp"'),
    ("src/app/show.cpp", '#include "shell/window.hpp"'),
    ("src/main.cpp", '#include "config/application_context.hpp"'),
    ("src/main.cpp", '#include "app/setup.hpp"'),
    ("src/main.cpp", '#include "shell/gtk/public/gtk_backend.hpp"'),
    ("src/quarnctl/main.cpp", '#include "quarnctl/command.hpp"'),
]


def run_on(relative, include):
    with tempfile.TemporaryDirectory() as root:
        path = pathlib.Path(root, relative)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f"// one include\n{include}\n")
        done = subprocess.run([sys.executable, SCRIPT, "--root", root],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.splitlines(), done.stderr


class CheckLayers(unittest.TestCase):
    def test_each_broken_rule_is_reported_where_it_is_broken(self):
        for relative, include, report in BROKEN:
            with self.subTest(file=relative, include=include):
                status, lines, errors = run_on(relative, include)
                self.assertEqual((status, lines, errors), (1, [report], ""))

    def test_allowed_includes_pass(self):
        for relative, include in ALLOWED:
            with self.subTest(file=relative, include=include):
                self.assertEqual(run_on(relative, include), (0, [], ""))

    def test_every_broken_line_of_a_file_is_reported(self):
        with tempfile.TemporaryDirectory() as root:
            path = pathlib.Path(root, "src/agent/a.cpp")
            path.parent.mkdir(parents=True)
            path.write_text('#include "agent/utf8.hpp"\n#include "app/a.hpp"\n'
                            '#include <string>\n  #  include <gtk/gtk.h>\n')
            done = subprocess.run([sys.executable, SCRIPT, "--root", root],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual([line.split(": ", 1)[0] for line in done.stdout.splitlines()],
                         ["src/agent/a.cpp:2", "src/agent/a.cpp:4"])

    def test_a_tree_without_src_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            done = subprocess.run([sys.executable, SCRIPT, "--root", root],
                                  capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn("no src/ folder", done.stderr)


def load_script():
    found = importlib.util.spec_from_file_location("check_layers", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class Landing(unittest.TestCase):
    """The check judges an include by the file it lands on, which must be the file the include
    roots give the compiler: "shell/x.hpp" in src/shell/interface/, the rest under its own name."""

    def test_each_include_of_a_layer_in_the_tree_lands_on_a_file_of_it(self):
        check = load_script()
        src = SCRIPT.parents[1] / "src"
        landed = set()
        for path in sorted(src.rglob("*")):
            if not path.is_file() or path.suffix not in check.SOURCE_SUFFIXES:
                continue
            for line in path.read_text(encoding="utf-8").splitlines():
                found = check.INCLUDE.match(line)
                # The generated application context and quoted third-party headers lie outside.
                if not found or found.group(1) != '"' or \
                        check.layer_of_include(found.group(2)) in (None, "config"):
                    continue
                with self.subTest(file=path.relative_to(src).as_posix(), include=found.group(2)):
                    target = check.landing(src, path, found.group(2))
                    # A header configured from a template lands beside its template.
                    self.assertTrue((src / target).is_file() or (src / f"{target}.in").is_file(),
                                    target)
                    landed.add(target)
        self.assertIn("shell/interface/window.hpp", landed)
        self.assertIn("shell/core/app_core.hpp", landed)
        self.assertIn("shell/gtk/public/gtk_backend.hpp", landed)


if __name__ == "__main__":
    unittest.main()
