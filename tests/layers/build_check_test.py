#!/usr/bin/env python3
"""The build itself refuses an include that breaks a layer: a small project of two layers, set up
with cmake/layers.cmake as the product is, is configured once and built once per case. An include
path with ".." fails the build before anything compiles, with the layer check's report, even where
the compiler would find the header (beside the including file, or by climbing out of a root);
a clean include builds.

Usage: build_check_test.py <cmake> <generator> <C++ compiler> <checkout>."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CMAKE = GENERATOR = COMPILER = ""
CHECKOUT = pathlib.Path()

# The two layers: agent links nothing, app links agent (as in the table of check-layers.py).
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(layer_probe LANGUAGES CXX)
include({layers})
add_library(quarn_agent STATIC src/agent/a.cpp)
quarn_include_root(quarn_agent NAME agent FROM ${{CMAKE_CURRENT_SOURCE_DIR}}/src/agent)
add_library(quarn_app STATIC src/app/show.cpp)
quarn_include_root(quarn_app NAME app FROM ${{CMAKE_CURRENT_SOURCE_DIR}}/src/app)
target_link_libraries(quarn_app PUBLIC quarn_agent)
"""

# include line of src/agent/a.cpp -> the report the build must fail with (None: it builds).
CASES = [
    ('#include "agent/utf8.hpp"', None),
    ('#include "agent/../app/events.hpp"',
     'src/agent/a.cpp:1: agent must not include "agent/../app/events.hpp": ".." is refused in an '
     'include path; it reaches "app/events.hpp" (layer app), which agent may not include'),
    ('#include "../app/events.hpp"',
     'src/agent/a.cpp:1: agent must not include "../app/events.hpp": ".." is refused in an '
     'include path; it reaches "app/events.hpp" (layer app), which agent may not include'),
    ('#include "agent/../../../../src/app/events.hpp"',
     'src/agent/a.cpp:1: agent must not include "agent/../../../../src/app/events.hpp": ".." is '
     'refused in an include path; it lands outside src/'),
    ('#include "app/events.hpp"',
     'src/agent/a.cpp:1: agent must not include "app/events.hpp" (layer app); it may include '
     'agent, base'),
]


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


class BuildRefusesBrokenLayers(unittest.TestCase):
    def test_each_include_builds_or_fails_with_the_layer_report(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = pathlib.Path(folder, "tree")
            build = pathlib.Path(folder, "build")
            write(tree / "CMakeLists.txt", PROJECT.format(layers=CHECKOUT / "cmake" / "layers.cmake"))
            write(tree / "src/agent/utf8.hpp", "inline int agent_value() { return 1; }\n")
            write(tree / "src/app/events.hpp", "inline int app_value() { return 2; }\n")
            write(tree / "src/app/show.cpp", '#include "agent/utf8.hpp"\nint show() { return agent_value(); }\n')
            write(tree / "src/agent/a.cpp", "int a() { return 0; }\n")
            configured = subprocess.run(
                [CMAKE, "-S", tree, "-B", build, "-G", GENERATOR, f"-DCMAKE_CXX_COMPILER={COMPILER}"],
                capture_output=True, text=True, timeout=300)
            self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
            for include, report in CASES:
                with self.subTest(include=include):
                    write(tree / "src/agent/a.cpp", f"{include}\nint a() {{ return 0; }}\n")
                    for made in build.rglob("a.cpp.o"):
                        made.unlink()
                    built = subprocess.run([CMAKE, "--build", build], capture_output=True,
                                           text=True, timeout=300)
                    output = built.stdout + built.stderr
                    if report is None:
                        self.assertEqual(built.returncode, 0, output)
                    else:
                        self.assertNotEqual(built.returncode, 0, output)
                        self.assertIn(report, output.splitlines())
                        # Refused before the compiler ran: no object of the agent layer was made.
                        self.assertEqual(list(build.rglob("a.cpp.o")), [], output)


if __name__ == "__main__":
    CMAKE, GENERATOR, COMPILER, CHECKOUT = (*sys.argv[1:4], pathlib.Path(sys.argv[4]))
    unittest.main(argv=sys.argv[:1])
