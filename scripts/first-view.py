#!/usr/bin/python3
"""Waits until the just-started app shows what a person would see first, on the virtual desktop
of scripts/run.sh, and saves a screenshot of the screen.

    first-view.py --pid PID --screenshot PATH [--seconds N]

Three things, in order, each within the one deadline:
  1. the tray's first verified status line: "Access: paused", "ready", "active" or "stopping"
     (the app says "checking…" and "unverified" until the agent it just started has answered);
  2. the page's headline, read over the accessibility bus as a screen reader reads it, past
     "Checking access…" and "Access state unverified";
  3. the window's own contents painted: more colours than a blank view has, the same in two
     captures in a row (the web view paints a little after its text is readable).
Prints the status line and the headline. Exits 0 when all three came, 1 when one did not come
in time (saying which, and the screenshot as the screen was), 3 when the app ended.
"""
import argparse
import os
import re
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)

WATCHER = "org.kde.StatusNotifierWatcher"
PROGRAM = "quarn-control"  # how the app is listed on the accessibility bus
WINDOW_TITLE = "Quarn \u2014 F+S support access"
UNVERIFIED_LINES = ("Access: checking\u2026", "Access: unverified")
UNVERIFIED_HEADLINES = ("Checking access\u2026", "Access state unverified")
HEADLINE_ID = "phase"
IMPORT = "/usr/bin/import"  # ImageMagick's, not a shadowing /usr/local one
CONVERT = "/usr/bin/convert"
# A window whose view has not painted is one flat colour (or two with a frame); the page's
# smoothed text alone brings dozens.
BLANK_COLOURS = 16
POLL_SECONDS = 0.2
APP_ENDED = 3


class NotYet(Exception):
    """What is still missing, in words for the person who ran the command."""


def call(bus, name, path, interface, method, args, reply):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 2000, None).unpack()


def tray_status_line(bus):
    """The first entry of the registered item's menu, or None while there is none."""
    try:
        items = call(bus, WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                     "Get", GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")),
                     "(v)")[0]
        if not items:
            return None
        service, _, path = items[0].partition("/")
        menu = call(bus, service, "/" + path, "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
        _, root = call(bus, service, menu, "com.canonical.dbusmenu", "GetLayout",
                       GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    except GLib.Error:
        return None
    return root[2][0][1].get("label") if root[2] else None


def verified_line(bus):
    line = tray_status_line(bus)
    if line is None:
        raise NotYet("the tray icon has not appeared")
    if line in UNVERIFIED_LINES or not line.startswith("Access: "):
        raise NotYet(f'the tray still says "{line}": the agent has not answered')
    return line


def page_headline():
    desktop = Atspi.get_desktop(0)
    apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    apps = [app for app in apps if app is not None and app.get_name() == PROGRAM]
    if len(apps) != 1:
        raise NotYet("the app is not on the accessibility bus")
    pending = [apps[0]]
    while pending:
        node = pending.pop()
        if node.get_role() == Atspi.Role.DOCUMENT_WEB:
            rule = Atspi.MatchRule.new(
                Atspi.StateSet.new([]), Atspi.CollectionMatchType.ALL,
                {"id": HEADLINE_ID}, Atspi.CollectionMatchType.ALL,
                [], Atspi.CollectionMatchType.ALL, [], Atspi.CollectionMatchType.ALL, False)
            found = Atspi.Collection.get_matches(node, rule, Atspi.CollectionSortOrder.CANONICAL,
                                                 1, True)
            if not found:
                break
            headline = Atspi.Text.get_text(found[0], 0, Atspi.Text.get_character_count(found[0]))
            if headline in UNVERIFIED_HEADLINES:
                raise NotYet(f'the page still reads "{headline}"')
            return headline
        pending.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
    raise NotYet("the window shows no page yet")


def window_id(pid):
    found = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name",
                            re.escape(WINDOW_TITLE)], capture_output=True, text=True,
                           check=False).stdout.split()
    if not found:
        raise NotYet("the window has not appeared")
    return found[0]


def capture(target, path):
    subprocess.run([IMPORT, "-window", target, path], check=True, capture_output=True, timeout=30)
    colours, signature = subprocess.run([CONVERT, path, "-format", "%k %#", "info:"], check=True,
                                        capture_output=True, text=True, timeout=30).stdout.split()
    return int(colours), signature


class Painted:
    """The window's own contents (without the window manager's frame) painted and settled."""

    def __init__(self, pid, scratch):
        self.pid = pid
        self.scratch = scratch
        self.previous = None

    def __call__(self):
        colours, signature = capture(window_id(self.pid), self.scratch)
        settled = signature == self.previous
        self.previous = signature
        if colours <= BLANK_COLOURS:
            raise NotYet(f"the window is still blank ({colours} colours)")
        if not settled:
            raise NotYet("the window is still painting")
        return colours


def app_running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] != "Z"


def wait_for(check, pid, deadline):
    while True:
        if not app_running(pid):
            raise ProcessLookupError
        try:
            return check()
        except NotYet:
            if time.monotonic() >= deadline:
                raise
        except GLib.Error as error:  # a reader's call that found nothing to answer yet
            if time.monotonic() >= deadline:
                raise NotYet(error.message) from error
        time.sleep(POLL_SECONDS)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + args.seconds
    scratch = args.screenshot + ".window.png"
    status = 0
    try:
        line = wait_for(lambda: verified_line(bus), args.pid, deadline)
        headline = wait_for(page_headline, args.pid, deadline)
        wait_for(Painted(args.pid, scratch), args.pid, deadline)
        print(f"Tray: {line}")
        print(f"Page: {headline}")
    except NotYet as missing:
        print(f"The app did not show its first view within {args.seconds:g} s: {missing}.",
              file=sys.stderr)
        status = 1
    except ProcessLookupError:
        return APP_ENDED
    finally:
        if os.path.exists(scratch):
            os.remove(scratch)
    subprocess.run([IMPORT, "-window", "root", args.screenshot], check=True, capture_output=True,
                   timeout=30)
    return status


if __name__ == "__main__":
    sys.exit(main())
