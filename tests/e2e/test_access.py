"""A normal start, and allowing and pausing access from the page and the tray."""
import os

from quarn_e2e import agent, texts
from quarn_e2e.page import ROLE_ALERT, ROLE_STATUS
from quarn_e2e.session import START_SECONDS, ScenarioCase
from quarn_e2e.tray import RegistrationWatch
from quarn_e2e.waiting import wait_until

# (label, enabled); the status line comes first, cannot be clicked and its text changes.
TRAY_MENU = [(None if item_id == "status" else label, enabled)
             for item_id, label, enabled in texts.TRAY_MENU]
# What the status line may read before the first verified answer: the launched agent may not
# have published its descriptor yet when the first status query runs.
EARLY_LINES = {texts.CHECKING, texts.TRAY_UNVERIFIED}


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == ""


class AccessTest(ScenarioCase):
    def test_normal_start(self):
        session = self.open_session(window_manager=True, tray_host=True)
        watch = RegistrationWatch(session.desktop.bus)
        app = session.launch()

        window = session.control_window(app)
        state = session.wait_window(window, lambda seen: seen.viewable, "the window to be shown")
        self.assertEqual((state.title, (state.width, state.height)), (texts.WINDOW_TITLE, texts.WINDOW_SIZE))
        self.assertEqual((state.min_size, state.max_size), (texts.WINDOW_SIZE, texts.WINDOW_SIZE),
                         "the window can be resized")

        lines_seen, phases_seen = [], []

        def remember(seen, value):
            if not seen or seen[-1] != value:
                seen.append(value)

        def status_line():
            try:
                remember(phases_seen, session.page.state().phase)
            except Exception:  # noqa: BLE001 - the page is not readable yet
                pass
            line = session.tray.status_line()
            remember(lines_seen, line)
            return line

        wait_until(status_line, lambda line: line == texts.TRAY_PAUSED, START_SECONDS,
                   "the tray's status line to read paused")
        session.note(f"tray status lines until verified: {lines_seen}")
        session.note(f"page headlines meanwhile: {phases_seen}")
        self.assertTrue(set(lines_seen[:-1]) <= EARLY_LINES, f"status lines: {lines_seen}")
        menu = session.tray.menu()
        self.assertEqual([(entry.label if index else None, entry.enabled) for index, entry in enumerate(menu)],
                         TRAY_MENU)
        self.assertTrue(all(entry.visible for entry in menu))
        self.assertEqual(session.tray.item_property("Id"), texts.TRAY_ID)
        watch.close()
        self.assertEqual(watch.registered, ["".join(session.tray.only_item())], "one tray icon, registered once")

        page = session.wait_page(is_off, "access off")
        session.screenshot("off", window)
        self.assertEqual(page.detail, texts.DETAIL_DEVELOPMENT)
        self.assertEqual((page.pause_enabled, page.resume_enabled, page.quit_enabled), (True, True, True))
        self.assertEqual(page.roles, (ROLE_STATUS, ROLE_ALERT))
        self.assertEqual([session.page.button_label(name) for name in ("pause", "resume", "quit")],
                         [texts.BUTTON_PAUSE, texts.BUTTON_ALLOW, texts.BUTTON_QUIT])

        # The app started the packaged agent with its fixed command line.
        resources = os.path.join(session.stage, "lib", "quarn-control", "agent")
        children = app.agent_children()
        self.assertEqual([argv for _, argv in children],
                         [[os.path.join(resources, "node"), os.path.join(resources, "dist", "cli.js"),
                           "serve", "--connect", "--parent-pipe"]])
        self.assertEqual(session.world.serving_pid(), children[0][0])

    def test_allow_from_page_pause_from_tray(self):
        session = self.open_session(window_manager=True, tray_host=True)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)

        session.page.press("resume")
        allowed = session.wait_page(lambda page: page.phase == texts.PAGE_ALLOWED, "access allowed")
        session.screenshot("allowed", window)
        self.assertEqual((allowed.error, allowed.resume_enabled, allowed.pause_enabled), ("", False, True))
        self.assertIn(agent.ALLOW, session.world.journal_lines())
        session.wait_tray_line(texts.TRAY_READY)

        # Support becomes active on the agent's side: page and tray follow without any click.
        session.world.set_switches(session=True)
        active = session.wait_page(lambda page: page.phase == texts.PAGE_ACTIVE, "support active")
        session.screenshot("active", window)
        self.assertEqual((active.error, active.resume_enabled), ("", False))
        session.wait_tray_line(texts.TRAY_ACTIVE)

        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_PAUSE)
        paused = session.wait_page(is_off, "access off again")
        self.assertTrue(paused.resume_enabled)
        self.assertIn(agent.PAUSE, session.world.journal_lines()[mark:])
        session.wait_tray_line(texts.TRAY_PAUSED)
        self.assertTrue(session.x11.state(window).viewable)
        self.assertTrue(app.running())
