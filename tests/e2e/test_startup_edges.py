"""Start-up on the rarely walked paths: no display at all, and an agent that accepts the start-up
probe's connection but never answers it."""
import json
import os

from quarn_e2e import agent, texts
from quarn_e2e.app import App
from quarn_e2e.processes import started_at
from quarn_e2e.session import START_SECONDS, ScenarioCase
from quarn_e2e.silent_listener import SilentListener
from quarn_e2e.waiting import wait_until

# The probe's bound on an agent that accepted and stays silent: 3 s for the answer's first byte.
PROBE_RECEIVE_SECONDS = 3.0
# How much later than the app's connect the listener may note its accept.
OBSERVATION_SLACK = 0.5


def publish_descriptor(quarn_home, port):
    """A valid descriptor naming `port`, as a hanging agent would have left it."""
    os.makedirs(quarn_home, mode=0o700, exist_ok=True)
    path = os.path.join(quarn_home, agent.DESCRIPTOR)
    with open(path + ".tmp", "w", encoding="utf-8") as file:
        json.dump({"version": 1, "port": port, "token": "0123456789abcdef" * 4, "nodeId": "hanging"}, file)
    os.chmod(path + ".tmp", 0o600)
    os.replace(path + ".tmp", path)


class StartupEdgesTest(ScenarioCase):
    def test_no_display(self):
        session = self.open_session(window_manager=False, tray_host=False)
        env = session.environment()
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        app = App(session.stage, env, session.logs)
        session.apps.append(app)

        self.assertEqual(app.wait(START_SECONDS), 101)
        lines = app.stderr_lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(texts.FAILED_TO_START), lines)
        self.assertFalse(session.world.descriptor_exists(), "an agent was started")
        self.assertEqual(session.world.journal_lines(), [])

    def test_probe_agent_never_answers(self):
        session = self.open_session(window_manager=False, tray_host=False)
        hanging = SilentListener()
        self.addCleanup(hanging.close)
        publish_descriptor(session.folders.quarn_home, hanging.port)
        app = session.launch()

        # The probe gives up on the silent agent, and only then is the packaged one started.
        (pid, argv), = wait_until(app.agent_children, bool, START_SECONDS, "the packaged agent")
        # The first connection is the probe's (the status monitor starts after the launch).
        probe_accepted, probe_line = hanging.connections()[0]
        self.assertEqual(probe_line, "GET /v1/status HTTP/1.1")
        waited = started_at(pid) - probe_accepted
        self.assertGreaterEqual(waited, PROBE_RECEIVE_SECONDS - OBSERVATION_SLACK,
                                f"the packaged agent started {waited:.2f} s after the probe connected")
        session.note(f"the packaged agent started {waited:.2f} s after the probe connected")
        self.assertEqual(argv[-3:], ["serve", "--connect", "--parent-pipe"])

        # The started agent publishes its descriptor and answers from then on. (The monitor's
        # first query may still find the silent agent's descriptor: it starts with the launch.)
        session.wait_page(lambda page: page.phase == texts.PAGE_OFF, "access off", START_SECONDS)
        self.assertEqual(session.world.serving_pid(), pid)
        self.assertIn(agent.STATUS, session.world.journal_lines())
        self.assertTrue(app.running())
