"""The page never outlives its web process: killed (as the OOM killer does), the page comes back
on a new one and shows what the agent says from then on; one that keeps ending is started again
after growing pauses, with nothing stale on screen meanwhile. A screen reader that starts after
the app, or stops and starts again, hears the page."""
import os
import signal
import subprocess
import time

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

from quarn_e2e import agent, sockets, texts  # noqa: E402
from quarn_e2e.desktop import CONVERT, PLAIN_COLOURS  # noqa: E402
from quarn_e2e.focus_listener import FocusListener  # noqa: E402
from quarn_e2e.page import ROLE_BUTTON  # noqa: E402
from quarn_e2e.session import ACTION_SECONDS, START_SECONDS, STATUS_SECONDS, ScenarioCase  # noqa: E402
from quarn_e2e.waiting import wait_until  # noqa: E402
from quarn_e2e.web_process import web_processes  # noqa: E402

# The app's pauses before each new start while its web process keeps ending at once.
PAUSES = (0.0, 0.5, 1.0, 2.0, 4.0, 8.0)
A11Y_BUS = ("org.a11y.Bus", "/org/a11y/bus")


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == ""


class WebProcessTest(ScenarioCase):
    def new_web_process(self, app, old, timeout=ACTION_SECONDS):
        """The one web process of the app once it is another than those in `old`."""
        found = wait_until(lambda: web_processes(app), lambda pids: len(pids) == 1 and pids[0] not in old,
                           timeout, "a new web process")
        return found[0]

    def test_web_process_killed_while_allowed(self):
        session = self.open_session(window_manager=True, tray_host=True)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        session.page.press("resume")
        session.wait_page(lambda page: page.phase == texts.PAGE_ALLOWED, "access allowed")
        session.wait_tray_line(texts.TRAY_READY)
        first = web_processes(app)
        self.assertEqual(len(first), 1, first)

        killed = time.monotonic()
        os.kill(first[0], signal.SIGKILL)
        second = self.new_web_process(app, first)
        started = time.monotonic()
        shown = session.wait_page(lambda page: page.phase in (texts.PAGE_CHECKING, texts.PAGE_ALLOWED),
                                  "the page anew")
        session.note(f"killed to a new web process: {started - killed:.2f} s; to the page read anew "
                     f"({shown.phase!r}): {time.monotonic() - killed:.2f} s")
        # The tray carried the state meanwhile.
        self.assertEqual(session.tray.status_line(), texts.TRAY_READY)

        # The agent's next word reaches the new page: an administrator at work.
        session.world.set_switches(session=True)
        active = session.wait_page(lambda page: page.phase == texts.PAGE_ACTIVE, "support active")
        session.screenshot("active-on-a-new-web-process", window)
        self.assertEqual((active.error, active.resume_enabled), ("", False))
        session.wait_tray_line(texts.TRAY_ACTIVE)

        # And its buttons act again.
        mark = len(session.world.journal_lines())
        session.page.press("pause")
        session.wait_page(is_off, "access off")
        self.assertIn(agent.PAUSE, session.world.journal_lines()[mark:])
        self.assertEqual(web_processes(app), [second])
        self.assertTrue(app.running())

    def test_web_process_that_keeps_ending_waits_longer(self):
        session = self.open_session(window_manager=True, tray_host=False)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        seen = web_processes(app)
        self.assertEqual(len(seen), 1, seen)

        waited = []
        for pause in PAUSES:
            # Each one is ended once its page is there: one killed while the engine is still
            # launching it (before it has told the engine its process id) ends the engine's
            # launch with an abort of the whole app, which no handler can catch.
            session.wait_page(lambda page: page.phase in (texts.PAGE_CHECKING, texts.PAGE_OFF),
                              "the page on this web process", STATUS_SECONDS)
            if pause == 4.0:
                # This one shows the page before it ends: in the pause that follows, the window
                # shows nothing of it (the engine would keep painting its last picture).
                session.wait_page(is_off, "access off", STATUS_SECONDS)
                session.screenshot("before-the-end", window)
            killed = time.monotonic()
            os.kill(seen[-1], signal.SIGKILL)
            if pause == 4.0:
                shot = session.screenshot("while-waiting-for-a-new-web-process", window, painted=False)
                captured = time.monotonic() - killed
                colours = int(subprocess.run([CONVERT, shot, "-format", "%k", "info:"], check=True,
                                             capture_output=True, text=True, timeout=30).stdout)
                self.assertEqual(web_processes(app), [], f"the capture took {captured:.1f} s")
                self.assertLessEqual(colours, PLAIN_COLOURS, "the window still shows the old page")
            seen.append(self.new_web_process(app, seen, pause + ACTION_SECONDS))
            waited.append(time.monotonic() - killed)
        session.note("kill to the next web process, s: " + ", ".join(f"{gap:.2f}" for gap in waited))
        # Each start waited at least its pause (a busy machine only makes it later).
        for gap, pause in zip(waited, PAUSES):
            self.assertGreaterEqual(gap, pause * 0.95, f"waited {waited}")

        # The last one lives: the page is back with the agent's word.
        session.wait_page(is_off, "access off", STATUS_SECONDS)
        session.screenshot("back", window)
        self.assertTrue(app.running())

    def test_screen_reader_after_the_app_hears_the_page(self):
        session = self.open_session(window_manager=True, tray_host=False)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        wait_until(session.x11.active_window, lambda active: active == window, ACTION_SECONDS,
                   "the window to be active")
        env = session.desktop.environment()

        def press(key):
            subprocess.run(["xdotool", "key", key], env=env, check=True, timeout=30)

        def focused():
            return [control.name for control in session.page.controls() if control.focused]

        def hears_focus(listener, button):
            """Moves the focus onto `button` with Tab, as a person would, and waits for the
            listener to hear it."""
            wait_until(lambda: press("Tab") or focused(), lambda names: names == [button],
                       ACTION_SECONDS, f"Tab to focus {button!r}", poll=1.0)
            wait_until(listener.focused, lambda heard: (ROLE_BUTTON, button) in heard, ACTION_SECONDS,
                       f"the listener to hear {button!r} focused")

        # A screen reader turned on after the app: it turns the bus's switch on, then listens.
        first = web_processes(app)
        session.desktop.bus.call(*A11Y_BUS, "org.freedesktop.DBus.Properties", "Set",
                                 GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                                        GLib.Variant("b", True))))
        reader = FocusListener(env, os.path.join(session.logs, "listener-1.txt"),
                               os.path.join(session.logs, "listener-1.stderr.txt"))
        self.addCleanup(reader.stop)
        self.new_web_process(app, first, ACTION_SECONDS)
        page = session.wait_page(is_off, "access off on the new web process")
        self.assertEqual(page.error, "")
        hears_focus(reader, texts.BUTTON_PAUSE)

        # It stops and starts again, the switch left on (as a screen reader started by hand).
        reader.stop()
        before = web_processes(app)
        reader = FocusListener(env, os.path.join(session.logs, "listener-2.txt"),
                               os.path.join(session.logs, "listener-2.stderr.txt"))
        self.addCleanup(reader.stop)
        self.new_web_process(app, before, ACTION_SECONDS)
        session.wait_page(is_off, "access off on the third web process")
        hears_focus(reader, texts.BUTTON_PAUSE)
        session.screenshot("heard", window)
        self.assertTrue(app.running())
