#!/usr/bin/python3
"""The control window at the desktop's text scale on GNOME Shell (Wayland, headless, one virtual
monitor of 1280 x 800), where GTK draws the window's title bar itself and knows no work area:
the page gets 440 x 450 at scale 1 under the title bar, grows with the text at 1.25, 1.5 and 2
(GDK_DPI_SCALE) with the state line and both switches in view, the window fixed in size and
inside the shell's work area; and GNOME's text size changed under the running app
(text-scaling-factor) makes the window grow and shrink back.

    large_text_gnome_test.py --stage PREFIX --artifacts FOLDER

The shell's own D-Bus interface (unsafe mode) gives the window's frame and the work area; the
accessibility tree gives the page's boxes, compared in the window's coordinates with the web
view's own. Screenshots go to FOLDER. Exits 77 when GNOME Shell is not installed.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import traceback

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "e2e")]

SYSTEM_PYTHON = "/usr/bin/python3"
SESSION_BUS = os.path.join(HERE, "..", "support", "session-bus.conf")
SKIP = 77
SCALES = (1, 1.25, 1.5, 2)
IN_VIEW = ("phase", "pause", "resume")
SECONDS = 20  # a cap for the window to take its size on a loaded machine
START_SECONDS = 120

FRAME_JS = """JSON.stringify(global.get_window_actors().map(a => a.meta_window)
  .filter(w => w.get_pid() === %d).map(w => { const f = w.get_frame_rect();
    return [f.x, f.y, f.width, f.height, w.allows_resize() || w.can_maximize()]; }))"""
WORK_AREA_JS = """(() => { const r = Main.layoutManager.getWorkAreaForMonitor(0);
  return [r.x, r.y, r.width, r.height]; })()"""


def inside(stage, artifacts):
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi  # noqa: E402

    from quarn_desktops.gnome import Gnome  # noqa: E402 - needs this process's session bus
    from quarn_e2e import texts  # noqa: E402
    from quarn_e2e.app import App  # noqa: E402
    from quarn_e2e.desktop import Folders  # noqa: E402
    from quarn_e2e.layout import Box  # noqa: E402
    from quarn_e2e.page import Page  # noqa: E402
    from quarn_e2e.waiting import wait_until  # noqa: E402

    logs = os.path.join(artifacts, "logs")
    os.makedirs(logs, exist_ok=True)
    folders = Folders()
    desktop = Gnome(folders, logs, stage)
    page = Page("quarn-control")
    apps = []
    shots = []

    def frame(app):
        found = json.loads(desktop.eval(FRAME_JS % app.pid))
        if len(found) != 1:
            raise LookupError(f"{len(found)} windows of the app in the shell")
        *box, resizable = found[0]
        if resizable:
            raise AssertionError("the shell lets the window be resized or maximized")
        return Box(*box)

    def in_window(element_id):
        """An element's box in the window's coordinates, as the accessibility tree gives it."""
        rect = Atspi.Component.get_extents(page.element(element_id), Atspi.CoordType.WINDOW)
        return Box(rect.x, rect.y, rect.width, rect.height)

    def view():
        """What the web view shows of the page, in the same coordinates: the web view itself, the
        scroll pane around the page's document (the document is the whole page)."""
        node = page.element("phase").get_parent()
        while node.get_role() != Atspi.Role.SCROLL_PANE:
            node = node.get_parent()
        rect = Atspi.Component.get_extents(node, Atspi.CoordType.WINDOW)
        return Box(rect.x, rect.y, rect.width, rect.height)

    def screenshot(name):
        path = os.path.join(artifacts, f"{len(shots) + 1:02d}-{name}.png")
        shots.append(desktop.screenshot(path))

    def check(app, scale, placed_anew=True):
        """The page's width follows the scale (the whole page at scale 1), the state line and
        both switches are inside the web view, and a window placed anew is inside the work area.
        (A window that grows while shown keeps its top left corner: on Wayland the app cannot
        move it.)"""
        width = math.floor(texts.WINDOW_SIZE[0] * scale + 0.5)
        area = Box(*desktop.eval(WORK_AREA_JS))

        def settled(seen):
            shown, boxes = seen
            wanted = (texts.WINDOW_SIZE if scale == 1 else (width, shown.height))
            return ((shown.width, shown.height) == wanted
                    and all(shown.contains(boxes[name]) for name in IN_VIEW))

        shown, boxes = wait_until(lambda: (view(), {name: in_window(name) for name in IN_VIEW}),
                                  settled, SECONDS, f"the page {width} px wide at text scale "
                                  f"{scale}, with {', '.join(IN_VIEW)} in view")
        placed = frame(app)
        if placed_anew:
            placed = wait_until(lambda: frame(app), area.contains, SECONDS,
                                f"the window inside the work area {area} at text scale {scale}")
        print(f"text scale {scale}: page {shown.width} x {shown.height}, window {placed}, "
              f"work area {area}", flush=True)
        return shown

    def launch(name, env):
        app = App(stage, {**desktop.environment(), **env}, logs, name)
        apps.append(app)
        wait_until(page.state, lambda seen: seen.phase == texts.PAGE_OFF, START_SECONDS,
                   "the page to show access off")
        return app

    def text_size(factor):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "text-scaling-factor",
                        str(factor)], env=desktop.shell_environment(), check=True, timeout=30)

    try:
        desktop.start()
        for scale in SCALES:
            app = launch(f"app-{scale}", {"GDK_DPI_SCALE": str(scale)})
            check(app, scale)
            screenshot(f"text-scale-{scale}")
            app.stop()

        app = launch("app-changed", {})
        started = check(app, 1)
        text_size(2)
        check(app, 2, placed_anew=False)
        screenshot("changed-to-2")
        text_size(1)
        if check(app, 1, placed_anew=False) != started:
            raise AssertionError("the page is not as it was before the text size changed")
        print("passed", flush=True)
        return 0
    except Exception:  # noqa: BLE001 - any failure fails the test, with where it stood
        traceback.print_exc()
        try:
            screenshot("failure")
        except Exception:  # noqa: BLE001
            pass
        return 1
    finally:
        for app in apps:
            app.stop()
        for child in reversed(desktop.children):
            child.kill()
            child.wait(30)
        folders.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stage", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    stage = os.path.realpath(args.stage)
    artifacts = os.path.realpath(args.artifacts)
    if args.inside:
        return inside(stage, artifacts)
    if not shutil.which("gnome-shell"):
        print("large text on GNOME Shell: gnome-shell is not installed (scripts/deps.sh)")
        return SKIP
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    command = ["dbus-run-session", f"--config-file={SESSION_BUS}", "--", SYSTEM_PYTHON,
               os.path.realpath(__file__), "--inside", "--stage", stage, "--artifacts", artifacts]
    if os.geteuid() == 0:
        # As the GNOME lane runs it (run.py): without logind, in a mount namespace of its own where
        # systemd's folder is hidden.
        from quarn_desktops.gnome import Gnome  # noqa: E402

        mounts = " && ".join(f"mount -t tmpfs tmpfs {folder}" for folder in Gnome.hidden_folders)
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   f'{mounts} && exec "$@"', "sh", *command]
    return subprocess.run(command, check=False).returncode


if __name__ == "__main__":
    sys.exit(main())
