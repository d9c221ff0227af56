"""The control window under GTK's high-contrast theme (GTK_THEME=HighContrast, what GNOME's
high-contrast switch gives a GTK 3 program), in the real web view: the engine asks the page for
high contrast, and the page then draws its controls' edges at 3:1 or more against the page, laid
out as without it; without the theme the page keeps its colours. Read from screenshots, at the
places the accessibility tree gives."""
from quarn_e2e import layout, texts
from quarn_e2e.session import START_SECONDS, ScenarioCase

LAID_OUT = ("phase", "detail", "pause", "resume", "note", "quit")
EDGED = ("resume", "quit")  # the light controls: on the page's own colour
EDGE_RATIO = 3
DEFAULT_ALLOW_EDGE = (202, 209, 216)  # the style sheet's grey border, kept without the theme


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == "" and page.resume_enabled


class HighContrastTest(ScenarioCase):
    def test_high_contrast_theme_honoured(self):
        session = self.open_session(window_manager=True, tray_host=False)
        seen = {}
        for theme in ("default", "HighContrast"):
            env = {"GTK_THEME": theme} if theme != "default" else {}
            app = session.launch(name=f"app-{theme}", env=env)
            window = session.control_window(app)
            session.wait_page(is_off, "access off", START_SECONDS)
            inner = layout.placement(session.desktop.environment(), window).inner
            boxes = {name: box.relative_to(inner)
                     for name, box in layout.element_boxes(session.page, LAID_OUT).items()}
            picture = session.screenshot(f"theme-{theme}", window)
            edges = {}
            for name in EDGED:
                box = boxes[name]
                middle = box.x + box.width // 2
                # The middle of the top edge, and the page a few pixels above it.
                edges[name] = (layout.colour_at(picture, middle, box.y),
                               layout.colour_at(picture, middle, box.y - 3))
            seen[theme] = (boxes, edges)
            session.note(f"{theme}: " + ", ".join(
                f"{name} edge {edge} on {page} ({layout.contrast(edge, page):.2f}:1)"
                for name, (edge, page) in edges.items()))
            app.stop()

        default_boxes, default_edges = seen["default"]
        contrast_boxes, contrast_edges = seen["HighContrast"]
        self.assertEqual(contrast_boxes, default_boxes, "the layout changed with the theme")
        self.assertEqual(default_edges["resume"][0], DEFAULT_ALLOW_EDGE)
        for name, (edge, page) in contrast_edges.items():
            self.assertGreaterEqual(layout.contrast(edge, page), EDGE_RATIO,
                                    f"{name}'s edge {edge} on the page's {page}")
