#!/usr/bin/env python3
"""Checks that no layer of src/ includes a layer above it.

Layers, lowest first: base, agent, shell (the interface), shell/core (what every backend shares),
shell/gtk (the GTK backend) with shell/gtk/public (its entry point), app; then the executables
main.cpp and quarnctl. Each source file may include its own layer and the layers the table below
lets it see, and only the GTK backend may include the desktop libraries' headers (GTK, GLib,
WebKitGTK, AppIndicator, X11, Brotli). The interface's headers live in src/shell/interface/ and
are included as "shell/x.hpp"; the core's are the backends' alone, not the app's. The build
enforces the same table through include roots (cmake/layers.cmake) and runs this check as a build
step that every layer's target waits for, because a compiler finds what an include root cannot
stop: a path that climbs with "..", from the including file's own folder ("../app/x.hpp") or from
a root ("agent/../app/x.hpp"). So an include path is judged after normalizing it ("agent//x.hpp" is
"agent/x.hpp"), and one with ".." is refused whatever it reaches.

Usage: check-layers.py [--root <checkout>]. Prints one line per broken rule as
<file>:<line>: <rule>, and exits 1 if there is one, 0 otherwise.
"""

import argparse
import pathlib
import posixpath
import re
import sys

# Folder (under src/) -> the layers its files may include, besides their own. The longest folder
# that holds a file decides its layer.
LAYERS = {
    "base": [],
    "agent": ["base"],
    "shell": ["base"],
    "shell/core": ["base", "shell"],
    "shell/gtk": ["base", "shell", "shell/core", "shell/gtk/public"],
    "shell/gtk/public": ["base", "shell"],
    "app": ["base", "agent", "shell"],
    "quarnctl": ["base", "agent"],
    "main.cpp": ["base", "agent", "shell", "shell/gtk/public", "app", "config"],
}

# Names by which quoted includes reach each layer (the leading folders of the include path, the
# longest first), and the generated application context, which only main.cpp sees.
INCLUDE_LAYERS = ["shell/gtk/public", "shell/gtk", "shell/core", "base", "agent", "shell", "app",
                  "quarnctl", "config"]

# The one include root whose name is not its folder: "shell/x.hpp" is src/shell/interface/x.hpp,
# beside the core's and the backend's folders, which keep their names.
INTERFACE_NAME = "shell/"
INTERFACE_FOLDER = "shell/interface/"

# Headers of the desktop libraries: the GTK backend's alone.
DESKTOP_HEADERS = re.compile(
    r"^(gtk|gdk|gdk-pixbuf|gio|glib|glib-object|gobject|webkit2|jsc|JavaScriptCore|libsoup|"
    r"libayatana-appindicator|X11|brotli|cairo|pango)([/.]|$)")
DESKTOP_LAYER = "shell/gtk"

INCLUDE = re.compile(r'^\s*#\s*include(?:_next)?\s*([<"])([^">]+)[">]')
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


def climbs(name):
    """Whether an include path has a ".." step."""
    return ".." in name.split("/")


def landing(src, path, name):
    """Where an include path lands, as a path under src/ (None outside src/): a path that starts
    with "." or has no folder is taken from the including file's folder, any other from the
    include roots ("shell/x.hpp" from src/shell/interface/, the rest from src/)."""
    if "/" not in name or name.startswith("."):
        try:
            relative = path.parent.relative_to(src).as_posix()
        except ValueError:
            return None
        landed = posixpath.normpath(posixpath.join(relative, name))
    else:
        landed = posixpath.normpath(name)
        if layer_of_include(landed) == "shell":
            landed = INTERFACE_FOLDER + landed[len(INTERFACE_NAME):]
    return None if landed == ".." or landed.startswith("../") else landed


def spelling(landed):
    """How a file under src/ is included: by its path there, but an interface header by its
    root's name."""
    if landed.startswith(INTERFACE_FOLDER):
        return INTERFACE_NAME + landed[len(INTERFACE_FOLDER):]
    return landed


def refuse_climb(src, path, layer, name):
    """The rule broken by an include path with "..", saying what to write instead."""
    rule = f'{layer} must not include "{name}": ".." is refused in an include path'
    landed = landing(src, path, name)
    if landed is None:
        return f"{rule}; it lands outside src/"
    target = layer_of_file(pathlib.PurePosixPath(landed))
    if target is None:
        return f"{rule}; it lands in no layer"
    spelled = spelling(landed)
    if target == layer or target in LAYERS[layer]:
        return f'{rule}; write "{spelled}"'
    return f'{rule}; it reaches "{spelled}" (layer {target}), which {layer} may not include'


def check_include(src, path, layer, kind, name):
    """The rule a file of `layer` breaks by including `name`, or None."""
    if climbs(name):
        return refuse_climb(src, path, layer, name)
    if kind == "<":
        if DESKTOP_HEADERS.match(posixpath.normpath(name)) and layer != DESKTOP_LAYER:
            return f"{layer} must not include the desktop library header <{name}>: only shell/gtk may"
        return None
    if "/" not in name or name.startswith("."):
        # A path relative to the including file: judged by where it lands.
        target = layer_of_file(pathlib.PurePosixPath(landing(src, path, name)))
        if target is None:
            return f'{layer} must not include "{name}": it lies in no layer'
    else:
        target = layer_of_include(posixpath.normpath(name))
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
