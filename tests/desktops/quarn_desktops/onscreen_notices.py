"""The notifications a GTK notification daemon shows, as a screen reader finds them over AT-SPI:
each of its showing windows with its labels (summary, then body) and its push buttons, pressed
through their "click" action as a pointer would."""
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from .base import Notice  # noqa: E402

# get_action_name is the one spelling this AT-SPI version's bindings offer.
warnings.filterwarnings("ignore", category=DeprecationWarning, module=__name__)


def _children(node):
    return [child for child in (node.get_child_at_index(i) for i in range(node.get_child_count()))
            if child is not None]


def _descendants(node, role):
    found = []
    pending = [node]
    while pending:
        current = pending.pop(0)
        if current.get_role() == role:
            found.append(current)
        pending.extend(_children(current))
    return found


def _showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


class OnScreenNotices:
    def __init__(self, program_name):
        self.program_name = program_name

    def _windows(self):
        """The daemon's showing windows; none when it is not (yet) on the accessibility bus."""
        apps = [app for app in _children(Atspi.get_desktop(0))
                if app.get_name() == self.program_name]
        if len(apps) > 1:
            raise LookupError(f"{len(apps)} accessible applications named {self.program_name!r}")
        return [window for app in apps for window in _children(app) if _showing(window)]

    def notices(self):
        notices = []
        for window in self._windows():
            labels = [label.get_name() for label in _descendants(window, Atspi.Role.LABEL)
                      if label.get_name()]
            summary, body = (labels + ["", ""])[:2]
            buttons = [button.get_name() for button in _descendants(window, Atspi.Role.PUSH_BUTTON)]
            notices.append(Notice(summary, body, tuple(buttons)))
        return notices

    def _window(self):
        windows = self._windows()
        if len(windows) != 1:
            raise LookupError(f"{len(windows)} notifications shown")
        return windows[0]

    def box(self):
        """The one notification's place on the screen: x, y, width, height."""
        extents = Atspi.Component.get_extents(self._window(), Atspi.CoordType.SCREEN)
        return (extents.x, extents.y, extents.width, extents.height)

    def press(self, label):
        buttons = [button for button in _descendants(self._window(), Atspi.Role.PUSH_BUTTON)
                   if button.get_name() == label]
        if len(buttons) != 1:
            raise LookupError(f"{len(buttons)} buttons {label!r} on the notification")
        button, = buttons
        names = [Atspi.Action.get_action_name(button, i)
                 for i in range(Atspi.Action.get_n_actions(button))]
        if "click" not in names or not Atspi.Action.do_action(button, names.index("click")):
            raise RuntimeError(f"clicking {label!r} failed (actions {names})")
