"""The control window at the desktop's text scale: the size it takes, where the page's state line
and switches are when it opens, and the keyboard's reach, read from outside (the X server and
the accessibility tree) and kept as screenshots."""
import math
import subprocess

from quarn_e2e import layout, texts
from quarn_e2e.session import ACTION_SECONDS, START_SECONDS, ScenarioCase
from quarn_e2e.waiting import wait_until

SCALES = (1, 1.25, 1.5, 2)  # the first is the reference for the others
# The page's boxes with an id, in page order; no two may overlap.
LAID_OUT = ("phase", "detail", "pause", "resume", "note", "quit")
# In view, whole, the moment the window opens.
IN_VIEW = ("phase", "pause", "resume")
TAB_ORDER = (("pause", texts.BUTTON_PAUSE), ("resume", texts.BUTTON_ALLOW), ("quit", texts.BUTTON_QUIT))
LABEL_SLACK = 3  # pixels of rounding between a button at scale 1, enlarged, and at the scale


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == "" and page.resume_enabled


def fitted_size(scale, area, frame):
    """The configured size times the scale, rounded, capped to what the work area has room for
    inside the window's frame."""
    left, right, top, bottom = frame
    width, height = (math.floor(side * scale + 0.5) for side in texts.WINDOW_SIZE)
    return min(width, area.width - left - right), min(height, area.height - top - bottom)


class LargeTextTest(ScenarioCase):
    def window_at(self, session, window, scale):
        """Waits for the window's fitted size; checks its fixed size hints and that its frame is
        on the screen. Returns where it is."""
        env = session.desktop.environment()
        area = layout.work_area(env)

        def fitted(placed):
            return (placed.inner.width, placed.inner.height) == fitted_size(scale, area, placed.frame)

        placed = wait_until(lambda: layout.placement(env, window), fitted, ACTION_SECONDS,
                            f"the window's size at text scale {scale}")
        size = (placed.inner.width, placed.inner.height)
        state = session.x11.state(window)
        self.assertEqual((state.min_size, state.max_size), (size, size), "fixed size hints")
        self.assertTrue(area.contains(placed.outer), f"{placed.outer} runs off the work area {area}")
        return placed

    def page_boxes(self, session, inner):
        """The page's boxes once the state line and both switches are in the window, whole."""
        return wait_until(lambda: layout.element_boxes(session.page, LAID_OUT),
                          lambda boxes: all(inner.contains(boxes[name]) for name in IN_VIEW),
                          ACTION_SECONDS, f"{', '.join(IN_VIEW)} whole inside the window at {inner}")

    def check_view(self, session, window, scale):
        """The window at `scale` as it opens: size, frame, state line and switches in view, nothing
        overlapping. Returns the page's boxes relative to the window and the window's size."""
        placed = self.window_at(session, window, scale)
        boxes = self.page_boxes(session, placed.inner)
        for index, first in enumerate(LAID_OUT):
            for second in LAID_OUT[index + 1:]:
                self.assertFalse(boxes[first].overlaps(boxes[second]),
                                 f"{first} {boxes[first]} overlaps {second} {boxes[second]}")
        relative = {name: box.relative_to(placed.inner) for name, box in boxes.items()}
        return (placed.inner.width, placed.inner.height), relative

    def walk_with_tab(self, session, window):
        """Tab reaches every control in order, and each comes into view whole when focused."""
        env = session.desktop.environment()
        wait_until(session.x11.active_window, lambda active: active == window, ACTION_SECONDS,
                   "the window to be active")
        inner = layout.placement(env, window).inner
        for element_id, name in TAB_ORDER:
            subprocess.run(["xdotool", "key", "Tab"], env=env, check=True, timeout=30)
            wait_until(lambda: [c.name for c in session.page.controls() if c.focused],
                       lambda focused: focused == [name], ACTION_SECONDS, f"Tab to focus {name!r}")
            wait_until(lambda: layout.extents(session.page.element(element_id)), inner.contains,
                       ACTION_SECONDS, f"focused {element_id} whole inside the window at {inner}")

    def test_large_text_keeps_the_switch_in_view(self):
        """At each text scale (GDK_DPI_SCALE) the window grows with the page, capped to the work
        area: the state line and both switches in view at once, labels enlarged once (a button as
        high as at scale 1 times the scale: one line), Tab brings every control into view."""
        session = self.open_session(window_manager=True, tray_host=False)
        reference = None
        for scale in SCALES:
            app = session.launch(name=f"app-{scale}", env={"GDK_DPI_SCALE": str(scale)})
            window = session.control_window(app)
            session.wait_page(is_off, "access off", START_SECONDS)
            size, boxes = self.check_view(session, window, scale)
            if scale == 1:
                self.assertEqual(size, texts.WINDOW_SIZE)
                reference = boxes
            session.screenshot(f"text-scale-{scale}", window)
            session.note(f"text scale {scale}: window {size[0]} x {size[1]}, "
                         + ", ".join(f"{name} {box.width}x{box.height}+{box.x}+{box.y}"
                                     for name, box in boxes.items()))
            for button in ("pause", "resume"):
                expected = reference[button].height * scale
                self.assertLessEqual(abs(boxes[button].height - expected), LABEL_SLACK,
                                     f"{button} is {boxes[button].height} px high at {scale}, "
                                     f"{reference[button].height} at 1")
            self.walk_with_tab(session, window)
            session.screenshot(f"text-scale-{scale}-quit-focused", window)
            app.stop()

    def test_text_size_changed_while_running(self):
        """GNOME's text size changed under the running app, up and back: the window follows, and
        at each size is as a window started at that size is."""
        session = self.open_session(window_manager=True, tray_host=False)
        text_size = layout.TextSize(session.desktop.environment(), session.logs, 1)
        self.addCleanup(text_size.stop)

        app = session.launch()
        window = session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        started_small = self.check_view(session, window, 1)
        self.assertEqual(started_small[0], texts.WINDOW_SIZE)

        text_size.set(2)
        changed_large = self.check_view(session, window, 2)
        session.screenshot("changed-to-2", window)
        text_size.set(1)
        self.assertEqual(self.check_view(session, window, 1), started_small)
        text_size.set(2)
        self.assertEqual(self.check_view(session, window, 2), changed_large)
        app.stop()

        started_large = session.launch(name="app-started-at-2")
        window = session.control_window(started_large)
        session.wait_page(is_off, "access off", START_SECONDS)
        self.assertEqual(self.check_view(session, window, 2), changed_large)
        session.screenshot("started-at-2", window)
