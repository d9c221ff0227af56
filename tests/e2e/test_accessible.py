"""The page in the real web view, for assistive technology and for the keyboard alone."""
import subprocess

from quarn_e2e import agent, texts
from quarn_e2e.page import ROLE_BUTTON
from quarn_e2e.session import ACTION_SECONDS, START_SECONDS, ScenarioCase
from quarn_e2e.waiting import wait_until



def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == ""


class AccessibleTest(ScenarioCase):
    def test_controls_named_and_keys_alone(self):
        """Every control has a role and a name; access is allowed and paused again with keys alone."""
        session = self.open_session(window_manager=True, tray_host=False)
        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)

        # Every control, with the role and the name a screen reader announces; nothing else acts.
        self.assertEqual([(control.role, control.name) for control in session.page.controls()],
                         [(ROLE_BUTTON, texts.BUTTON_PAUSE), (ROLE_BUTTON, texts.BUTTON_ALLOW),
                          (ROLE_BUTTON, texts.BUTTON_QUIT)])

        wait_until(session.x11.active_window, lambda active: active == window, ACTION_SECONDS,
                   "the window to be active")

        def press(key):
            """Types a key into the active window, as a person would (XTEST)."""
            subprocess.run(["xdotool", "key", key], env=session.desktop.environment(), check=True, timeout=30)

        def focused():
            return [control.name for control in session.page.controls() if control.focused]

        def move(key, to):
            press(key)
            wait_until(focused, lambda names: names == [to], ACTION_SECONDS, f"{key} to focus {to!r}")

        def changes_after(mark):
            """The access changes the agent received since `mark` lines of its journal."""
            return [line for line in session.world.journal_lines()[mark:] if line != agent.STATUS]

        move("Tab", texts.BUTTON_PAUSE)
        move("Tab", texts.BUTTON_ALLOW)
        session.screenshot("allow-focused", window)
        mark = len(session.world.journal_lines())
        press("space")
        allowed = session.wait_page(lambda page: page.phase == texts.PAGE_ALLOWED, "access allowed")
        self.assertFalse(allowed.resume_enabled)
        self.assertEqual(changes_after(mark), [agent.ALLOW])

        # Allow is now disabled under the focus; Shift+Tab goes back to pause, and Enter presses it.
        move("shift+Tab", texts.BUTTON_PAUSE)
        mark = len(session.world.journal_lines())
        press("Return")
        session.wait_page(is_off, "access off again")
        self.assertEqual(changes_after(mark), [agent.PAUSE])
        session.screenshot("pause-focused", window)
        self.assertTrue(app.running())
