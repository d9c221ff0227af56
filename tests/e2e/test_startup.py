"""Start-up: the packaged agent missing, and an agent that already answers."""
import os
import time

from quarn_e2e import agent, texts
from quarn_e2e.app import stage_without_agent
from quarn_e2e.session import EXIT_SECONDS, START_SECONDS, ScenarioCase
from quarn_e2e.tray import RegistrationWatch
from quarn_e2e.waiting import wait_until

# Each layout leaves the runtime or the entry script unusable ("keep": what the agent folder holds).
MISSING_AGENT_LAYOUTS = [
    ("no agent folder contents", {}),
    ("entry script missing", {"node": "/usr/bin/node"}),
    ("runtime is a broken link", {"node": "/nonexistent/node", "dist/cli.js": None}),
    ("runtime links to a folder", {"node": "/usr/bin", "dist/cli.js": None}),
]


class StartupTest(ScenarioCase):
    def test_packaged_agent_missing(self):
        session = self.open_session(window_manager=False, tray_host=True)
        for index, (layout, keep) in enumerate(MISSING_AGENT_LAYOUTS):
            with self.subTest(layout=layout):
                stage = stage_without_agent(session.stage, os.path.join(session.folders.root, f"stage-{index}"), keep)
                watch = RegistrationWatch(session.desktop.bus)
                app = session.launch(stage, name=f"app-{index}")
                deadline = time.monotonic() + START_SECONDS
                items_seen = []
                while app.running() and time.monotonic() < deadline:
                    watch.pump()
                    items_seen += session.tray.items()
                    time.sleep(0.05)
                watch.close()

                self.assertEqual(app.wait(1), 101)
                self.assertIn(texts.AGENT_MISSING_LINE, app.stderr_lines())
                self.assertEqual((watch.registered, items_seen), ([], []), "a tray icon appeared")
                self.assertFalse(session.world.descriptor_exists(), "an agent was started")
                self.assertEqual(session.world.journal_lines(), [])

    def test_agent_already_answering(self):
        session = self.open_session(window_manager=True, tray_host=True)
        own_agent = session.start_agent()
        # The start-up probe passes at once; the status queries after it are held for a while.
        link = session.slow_link(hold_after=1, holding=True)
        app = session.launch()

        # The first status query is still on its way: tray and page say they are checking.
        first_line = wait_until(session.tray.status_line, bool, START_SECONDS, "the tray's status line")
        self.assertEqual(first_line, texts.CHECKING)
        checking = wait_until(session.page.state, bool, START_SECONDS, "the page")
        self.assertEqual((checking.phase, checking.detail, checking.error, checking.resume_enabled),
                         (texts.PAGE_CHECKING, texts.PAGE_CHECKING_DETAIL, "", False), f"connections: {link.log}")
        session.screenshot("checking", session.control_window(app))
        self.assertGreaterEqual(link.held, 1)
        self.assertEqual((session.tray.status_line(), session.page.state().phase),
                         (texts.CHECKING, texts.PAGE_CHECKING), f"connections: {link.log}")

        link.release()
        session.wait_tray_line(texts.TRAY_PAUSED)
        session.wait_page(lambda page: page.phase == texts.PAGE_OFF, "access off")

        # No child was started: the app has none, and the agent that answers is still ours.
        self.assertEqual(app.agent_children(), [])
        self.assertEqual(session.world.serving_pid(), own_agent.pid)

        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_QUIT)
        self.assertEqual(app.wait(EXIT_SECONDS), 0)

        after = session.world.journal_lines()[mark:]
        self.assertEqual([line for line in after if line.startswith("POST")], [agent.PAUSE, agent.PAUSE])
        self.assertNotIn(agent.STDIN_EOF, after)
        self.assertIsNone(own_agent.poll(), "our agent ended with the app")
        self.assertEqual(session.world.query_status()["phase"], "paused")
