"""Quitting while tracked operations are still stopping, and once they have stopped."""
import time

from quarn_e2e import agent, texts
from quarn_e2e.processes import is_alive, spawn, stop
from quarn_e2e.session import EXIT_SECONDS, START_SECONDS, ScenarioCase
from quarn_e2e.waiting import wait_until

OPERATIONS = 3
# Long enough for the refused quits below, even on a slow machine (on a loaded one the tray's
# quit and its checks alone took over 20 s); the scenario then has the development agent's
# operations stop at once (stopNow) rather than wait it out.
STOP_SECONDS = 60
# What the tray's refused quit and its checks may take at most, after the guard below.
TRAY_QUIT_SECONDS = 25


class QuitTest(ScenarioCase):
    def test_quit_while_operations_stop(self):
        session = self.open_session(window_manager=True, tray_host=True)
        session.world.set_switches(operations=OPERATIONS, stopSeconds=STOP_SECONDS)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(lambda page: page.phase == texts.PAGE_OFF, "access off", START_SECONDS)
        child = session.world.serving_pid()

        session.page.press("resume")
        session.wait_page(lambda page: page.phase == texts.PAGE_ALLOWED, "access allowed")
        session.page.press("pause")
        paused_at = time.monotonic()
        stopping = session.wait_page(lambda page: page.phase == texts.PAGE_STOPPING, "operations stopping")
        session.screenshot("stopping", window)
        self.assertEqual((stopping.detail, stopping.error, stopping.resume_enabled),
                         (texts.detail_stopping(OPERATIONS), "", False))
        session.wait_tray_line(texts.TRAY_STOPPING)

        # "Pause access and quit controls" is refused. The status monitor's next query is held on
        # a slow link first, so that no newer status replaces the refusal while it is looked at.
        link = session.slow_link()
        link.hold()
        wait_until(lambda: link.held, bool, 15, "the status monitor's query to be held")
        session.page.press("quit")
        refused = session.wait_page(lambda page: page.error == texts.STILL_STOPPING, "the refusal")
        session.screenshot("quit-refused", window)
        self.assertEqual((refused.phase, refused.detail, refused.resume_enabled),
                         (texts.PAGE_UNVERIFIED, texts.DETAIL_UNVERIFIED, False))
        self.assertTrue(app.running())
        link.release()
        session.wait_page(lambda page: page.phase == texts.PAGE_STOPPING, "operations stopping again")

        # Quit from the tray, with another window in front: the control window comes forward.
        other = spawn(["xmessage", "-geometry", "1024x768+0+0", "another application"],
                      env=session.environment())
        self.addCleanup(stop, other)
        wait_until(session.x11.active_window, lambda active: active not in (None, window), 15,
                   "the other window in front")
        self.assertLess(time.monotonic() - paused_at, STOP_SECONDS - TRAY_QUIT_SECONDS,
                        "too slow: the operations would stop before the tray's quit is tried")
        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_QUIT)
        wait_until(lambda: (session.x11.active_window(), session.x11.top_of_stack()),
                   lambda seen: seen == (window, window), 15, "the control window in front")
        session.screenshot("tray-quit-refused")
        self.assertIn(agent.PAUSE, session.world.journal_lines()[mark:])
        self.assertEqual(session.page.state().phase, texts.PAGE_STOPPING)
        self.assertTrue(app.running())
        stop(other)

        # Once the operations have stopped, quitting from the page ends the app.
        session.world.set_switches(operations=OPERATIONS, stopSeconds=STOP_SECONDS, stopNow=True)
        session.wait_page(lambda page: page.phase == texts.PAGE_OFF, "access off", STOP_SECONDS + 15)
        session.wait_tray_line(texts.TRAY_PAUSED)
        mark = len(session.world.journal_lines())
        session.page.press("quit")
        self.assertEqual(app.wait(EXIT_SECONDS), 0)
        after = wait_until(lambda: session.world.journal_lines()[mark:], lambda lines: agent.STDIN_EOF in lines,
                           10, "the agent to see end of file")
        posts = [(index, line) for index, line in enumerate(after) if line.startswith("POST")]
        self.assertEqual([line for _, line in posts], [agent.PAUSE, agent.PAUSE])
        self.assertGreater(after.index(agent.STDIN_EOF), posts[-1][0], "the pipe closed before the pause")
        wait_until(lambda: is_alive(child), lambda alive: not alive, 10, "the agent to end")
