"""Another account takes every port there is (in a network namespace of the scenario's own):
the app still reaches its agent, through the agent's local socket, and every pause lands, from
the tray, the page and quarnctl; "Pause access and quit" ends the app with 0."""
import errno
import os
import socket
import subprocess

from quarn_e2e import agent, private_network, texts
from quarn_e2e.session import EXIT_SECONDS, START_SECONDS, ScenarioCase


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == ""


class TakenPortsTest(ScenarioCase):
    def test_pauses_land_with_every_port_taken(self):
        session = self.open_session(window_manager=True, tray_host=True)
        private_network.enter()
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        session.page.press("resume")
        session.wait_page(lambda page: page.phase == texts.PAGE_ALLOWED, "access allowed")
        descriptor = session.world.descriptor()
        self.assertEqual(descriptor.get("socket"), "local-control.sock")
        # The agent runs in the namespace, on one of its ports.
        self.assertGreaterEqual(descriptor["port"], private_network.FIRST_UNPRIVILEGED_PORT)

        taker = private_network.PortTaker(os.path.join(session.logs, "port-taker.log"))
        self.addCleanup(taker.stop)
        # Every unprivileged port but the agent's own, and no connection to that one either.
        self.assertEqual(taker.taken, 65535 - private_network.FIRST_UNPRIVILEGED_PORT)
        with self.assertRaises(OSError) as refused:
            socket.create_connection(("127.0.0.1", descriptor["port"]), timeout=5).close()
        self.assertEqual(refused.exception.errno, errno.EADDRNOTAVAIL)
        session.note(f"ports taken by another user: {taker.taken}")

        # From the tray.
        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_PAUSE)
        session.wait_journal(lambda lines: agent.PAUSE in lines[mark:], "the tray's pause")
        session.wait_tray_line(texts.TRAY_PAUSED)
        session.wait_page(is_off, "access off after the tray's pause")
        session.screenshot("paused-from-tray", window)

        # From the page.
        session.page.press("resume")
        session.wait_page(lambda page: page.phase == texts.PAGE_ALLOWED, "access allowed again")
        mark = len(session.world.journal_lines())
        session.page.press("pause")
        session.wait_journal(lambda lines: agent.PAUSE in lines[mark:], "the page's pause")
        session.wait_page(is_off, "access off after the page's pause")

        # From quarnctl.
        quarnctl = os.path.join(session.stage, "bin", "quarnctl")
        env = session.environment()
        for verb, phase in (("allow", "ready"), ("pause", "paused")):
            run = subprocess.run([quarnctl, verb], env=env, capture_output=True, text=True, timeout=30,
                                 check=False)
            self.assertEqual((run.returncode, run.stderr), (0, ""), verb)
            self.assertIn(f'"phase":"{phase}"', run.stdout)
        session.wait_tray_line(texts.TRAY_PAUSED)

        # Allowed once more, then "Pause access and quit": the pause lands and the app ends with 0.
        session.tray.click(texts.TRAY_ALLOW)
        session.wait_tray_line(texts.TRAY_READY)
        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_QUIT)
        self.assertEqual(app.wait(EXIT_SECONDS), 0)
        self.assertIn(agent.PAUSE, session.world.journal_lines()[mark:])
        self.assertTrue(taker.process.poll() is None, "the other account held the ports throughout")
