"""Closing the control window, with and without a tray."""
from quarn_e2e import texts
from quarn_e2e.session import START_SECONDS, ScenarioCase
from quarn_e2e.waiting import wait_until


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == ""


class WindowTest(ScenarioCase):
    def test_close_with_tray_hides(self):
        session = self.open_session(window_manager=True, tray_host=True)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        session.wait_tray_line(texts.TRAY_PAUSED)

        session.x11.close(window)
        session.wait_window(window, lambda seen: not seen.viewable, "the window to be hidden")
        session.screenshot("closed-with-tray", painted=False)
        self.assertTrue(app.running())

        session.tray.click(texts.TRAY_OPEN)
        session.wait_window(window, lambda seen: seen.viewable, "the window to be shown again")
        wait_until(session.x11.active_window, lambda active: active == window, 15, "the window to be active")
        session.screenshot("reopened")
        page = session.page.state()
        self.assertEqual((page.phase, page.resume_enabled), (texts.PAGE_OFF, True))
        self.assertTrue(app.running())

    def test_close_without_tray_keeps_window(self):
        session = self.open_session(window_manager=True, tray_host=False)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        self.assertEqual(session.tray.items(), [])

        session.x11.close(window)
        # The agent's answer changes; the page learns it from the status events alone. Meanwhile
        # the window must stay shown, and it still is when the change arrives.
        session.world.set_switches(enrolled=True)

        def window_and_detail():
            shown = session.x11.state(window).viewable
            self.assertTrue(shown, "the window was hidden without a tray to bring it back")
            return session.page.state().detail

        wait_until(window_and_detail, lambda detail: detail == texts.DETAIL_ENROLLED, 15,
                   "the page to follow the status events")
        session.screenshot("closed-without-tray")
        self.assertTrue(session.x11.state(window).viewable)
        self.assertTrue(app.running())
