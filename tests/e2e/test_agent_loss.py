"""The agent goes away while the app runs, and comes back."""
from quarn_e2e import agent, texts
from quarn_e2e.session import START_SECONDS, ScenarioCase

# How the agent goes, and the failure message the person then reads.
LOSSES = [
    ("stops", agent.SIGTERM, texts.AGENT_NOT_RUNNING),  # it removes its descriptor
    ("crashes", agent.SIGKILL, texts.CANNOT_VERIFY),  # its descriptor stays, nobody listens
]


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == ""


class AgentLossTest(ScenarioCase):
    def test_agent_stops_and_returns(self):
        session = self.open_session(window_manager=True, tray_host=True)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        session.wait_tray_line(texts.TRAY_PAUSED)

        for how, signum, message in LOSSES:
            with self.subTest(agent=how):
                session.world.signal_serving_agent(signum)
                page = session.wait_page(lambda seen: seen.phase == texts.PAGE_UNVERIFIED, "unverified")
                session.screenshot(f"unverified-agent-{how}", window)
                self.assertEqual((page.detail, page.error), (texts.DETAIL_UNVERIFIED, message))
                self.assertEqual((page.resume_enabled, page.pause_enabled, page.quit_enabled), (False, True, True))
                session.wait_tray_line(texts.TRAY_UNVERIFIED)

                # Allowing from the tray fails now; the hidden window comes forward to say so.
                session.x11.close(window)
                session.wait_window(window, lambda seen: not seen.viewable, "the window to be hidden")
                session.tray.click(texts.TRAY_ALLOW)
                session.wait_window(window, lambda seen: seen.viewable, "the window to come forward")
                self.assertEqual(session.page.state().error, message)

                session.start_agent()
                back = session.wait_page(is_off, "access off once the agent is back")
                self.assertEqual((back.detail, back.resume_enabled), (texts.DETAIL_DEVELOPMENT, True))
                session.wait_tray_line(texts.TRAY_PAUSED)
        self.assertTrue(app.running())
