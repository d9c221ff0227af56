#!/usr/bin/env python3
"""Checks that no layer of src/ includes a layer above it.

Layers, lowest first: base, agent, shell (the interface and its core), shell/gtk (the GTK backend),
app; then the executables main.cpp and quarnctl. Each source file may include its own layer and
the layers the table below lets it see, and only the GTK backend may include the desktop
libraries' headers (GTK, GLib, WebKitGTK, AppIndicator, X11, Brotli). The build enforces the same
table through include roots (cmake/layers.cmake); this check also sees what a compiler cannot,
such as "../app/x.hpp", and names the rule broken.

Usage: check-layers.py [--root <checkout>]. Prints one line per broken rule as
<file>:<line>: <rule>, and exits 1 if there is one, 0 otherwise.
"""

import argparse
import pathlib
import re
import sys

# Folder (under src/) -> the layers its files may include, besides their own. The longest folder
# that holds a file decides its layer.
LAYERS = {
    "base": [],
    "agent": ["base"],
    "shell": ["base"],
    "shell/gtk": ["base", "shell"],
    "app": ["base", "agent", "shell"],
    "quarnctl": ["base", "agent"],
    "main.cpp": ["base", "agent", "shell", "app", "config"],
}

# Names by which quoted includes reach each layer (the first folder of the include path, or two
# for the backend), and the generated application context, which only main.cpp sees.
INCLUDE_LAYERS = ["shell/gtk", "base", "agent", "shell", "app", "quarnctl", "config"]

# Headers of the desktop libraries: the GTK backend's alone.
DESKTOP_HEADERS = re.compile(
    r"^(gtk|gdk|gdk-pixbuf|gio|glib|glib-object|gobject|webkit2|jsc|JavaScriptCore|libsoup|"
    r"libayatana-appindicator|X11|brotli|cairo|pango)([/.]|$)")
DESKTOP_LAYER = "shell/gtk"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".in"}


def layer_of_file(relative):
    """The layer of a file given by its path under src/, or None outside every layer."""
    text = relative.as_posix()
    if text in LAYERS:
        return text
    best = None
    for layer in LAYERS:
        if text.startswith(layer + "/") and (best is None or len(layer) > len(best)):
            best = layer
    return best


def layer_of_include(name):
    """The layer a quoted include path names by its leading folders, or None."""
    for layer in INCLUDE_LAYERS:
        if name == layer or name.startswith(layer + "/"):
            return layer
    return None


def check_include(src, path, layer, kind, name):
    """The rule a file of `layer` breaks by including `name`, or None."""
    if kind == "<":
        if DESKTOP_HEADERS.match(name) and layer != DESKTOP_LAYER:
            return f"{layer} must not include the desktop library header <{name}>: only shell/gtk may"
        return None
    target = None
    if "/" not in name or name.startswith("."):
        # A path relative to the including file: judged by where it lands.
        landed = (path.parent / name).resolve()
        try:
            target = layer_of_file(landed.relative_to(src.resolve()))
        except ValueError:
            return f'{layer} must not include "{name}": it lies outside src/'
        if target is None:
            return f'{layer} must not include "{name}": it lies in no layer'
    else:
        target = layer_of_include(name)
        if target is None:
            return None  # a third-party header in quotes, found on the system's include path
    if target == layer or target in LAYERS[layer]:
        return None
    allowed = ", ".join([layer] + LAYERS[layer])
    return f'{layer} must not include "{name}" (layer {target}); it may include {allowed}'


def check(root):
    src = root / "src"
    broken = []
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(src)
        layer = layer_of_file(relative)
        if layer is None:
            broken.append(f"{path.relative_to(root)}:1: a source file in no layer; add its folder "
                          "to the table in scripts/check-layers.py")
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            found = INCLUDE.match(line)
            if not found:
                continue
            rule = check_include(src, path, layer, found.group(1), found.group(2))
            if rule:
                broken.append(f"{path.relative_to(root)}:{number}: {rule}")
    return broken


def main():
    parser = argparse.ArgumentParser(description="Checks that no layer of src/ includes a higher one.")
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the checkout to check (default: this script's)")
    arguments = parser.parse_args()
    if not (arguments.root / "src").is_dir():
        print(f"check-layers: no src/ folder in {arguments.root}", file=sys.stderr)
        return 2
    broken = check(arguments.root)
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
