"""The exit gate's own refusal: a quit whose first pause the agent confirms, and whose confirming
pause (the exit confirmation's) fails."""
import os

from quarn_e2e import agent, texts
from quarn_e2e.processes import is_alive, spawn, stop
from quarn_e2e.refusing_link import RefusingLink
from quarn_e2e.session import EXIT_SECONDS, START_SECONDS, ScenarioCase
from quarn_e2e.waiting import wait_until


class ExitRefusedTest(ScenarioCase):
    def test_exit_gate_refuses(self):
        session = self.open_session(window_manager=True, tray_host=True)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(lambda page: page.phase == texts.PAGE_OFF, "access off", START_SECONDS)
        child = session.world.serving_pid()

        # Status queries are held on a slow link, so no newer status replaces the refusal while
        # it is looked at; in front of it, a link that lets the first pause through and refuses
        # the next.
        slow = session.slow_link()
        gate = RefusingLink(slow.port, pauses_passed=1)
        self.addCleanup(gate.close)
        gate.point_descriptor_here(os.path.join(session.folders.quarn_home, agent.DESCRIPTOR))
        slow.hold()
        wait_until(lambda: slow.held, bool, 15, "the status monitor's query to be held")

        other = spawn(["xmessage", "-geometry", "1024x768+0+0", "another application"],
                      env=session.environment())
        self.addCleanup(stop, other)
        wait_until(session.x11.active_window, lambda active: active not in (None, window), 15,
                   "the other window in front")

        mark = len(session.world.journal_lines())
        session.page.press("quit")
        refused = session.wait_page(lambda page: page.error == texts.EXIT_NOT_CONFIRMED, "the exit refused")
        self.assertEqual((refused.phase, refused.detail, refused.resume_enabled),
                         (texts.PAGE_UNVERIFIED, texts.DETAIL_UNVERIFIED, False))
        wait_until(lambda: (session.x11.active_window(), session.x11.top_of_stack()),
                   lambda seen: seen == (window, window), 15, "the control window in front")
        session.screenshot("exit-refused", window)
        self.assertEqual((gate.pauses, gate.refused), (2, 1))
        # The first pause reached the agent and was confirmed; the refused one never did.
        self.assertEqual([line for line in session.world.journal_lines()[mark:] if line.startswith("POST")],
                         [agent.PAUSE])
        self.assertTrue(app.running())
        self.assertNotIn(agent.STDIN_EOF, session.world.journal_lines())
        self.assertTrue(is_alive(child))
        stop(other)

        # A later quit, with the agent confirming both pauses, ends the app; only then does the
        # agent's input reach its end.
        gate.pass_everything()
        slow.release()
        session.page.press("quit")
        self.assertEqual(app.wait(EXIT_SECONDS), 0)
        after = wait_until(lambda: session.world.journal_lines()[mark:], lambda lines: agent.STDIN_EOF in lines,
                           10, "the agent to see end of file")
        self.assertEqual([line for line in after if line.startswith("POST")], [agent.PAUSE] * 3)
        wait_until(lambda: is_alive(child), lambda alive: not alive, 10, "the agent to end")
