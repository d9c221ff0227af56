"""Plasma's own shell as assistive technology sees it (AT-SPI): the panel's System Tray buttons
and the notification popups of plasmashell's notification server, each with where it is drawn
on the screen, so that the lane can read them and click them where a person would."""
import warnings
from dataclasses import dataclass

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from .base import Notice  # noqa: E402

# get_action_name and friends are the spellings this AT-SPI version's bindings offer.
warnings.filterwarnings("ignore", category=DeprecationWarning, module=__name__)

PROGRAM = "plasmashell"
# The popup's own buttons, not the notice's actions: Plasma 6 draws its Close button after the
# notice (Plasma 5 before it, with configure).
POPUP_OWN_BUTTONS = {"Close"}


@dataclass(frozen=True)
class Shown:
    """Something drawn on the screen: its name and its box (x, y, width, height)."""
    name: str
    box: tuple

    def centre(self):
        x, y, width, height = self.box
        return (x + width // 2, y + height // 2)


def _children(node):
    return [child for child in (node.get_child_at_index(i) for i in range(node.get_child_count()))
            if child is not None]


def _in_order(node):
    """The node and its descendants in tree (reading) order."""
    pending = [node]
    while pending:
        current = pending.pop()
        yield current
        pending.extend(reversed(_children(current)))


def _showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def _box(node):
    extents = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return (extents.x, extents.y, extents.width, extents.height)


def _text(node):
    if "Text" in node.get_interfaces():
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    return node.get_name()


class PlasmaScreen:
    def _windows(self):
        """plasmashell's showing top-level windows (desktop, panel, popups)."""
        apps = [app for app in _children(Atspi.get_desktop(0)) if app.get_name() == PROGRAM]
        if len(apps) != 1:
            raise LookupError(f"{len(apps)} accessible applications named {PROGRAM!r}")
        return [window for window in _children(apps[0]) if _showing(window)]

    def panel_buttons(self):
        """The showing push buttons of the panel (launcher, tasks, tray items, clock), as Shown."""
        return [Shown(node.get_name(), _box(node))
                for window in self._windows() for node in _in_order(window)
                if node.get_role() == Atspi.Role.PUSH_BUTTON and _showing(node)]

    def _popups(self):
        """(notification node, its action buttons) for each notification popup: the buttons drawn
        after the notice, but for the popup's own."""
        popups = []
        for window in self._windows():
            nodes = list(_in_order(window))
            notices = [i for i, node in enumerate(nodes)
                       if node.get_role() == Atspi.Role.NOTIFICATION and _showing(node)]
            for i in notices:
                actions = [node for node in nodes[i + 1:]
                           if node.get_role() == Atspi.Role.PUSH_BUTTON and _showing(node)
                           and node.get_name() not in POPUP_OWN_BUTTONS]
                popups.append((window, nodes[i], actions))
        return popups

    def notices(self):
        """The shown notification popups as Notice values (summary, body, action buttons)."""
        found = []
        for _window, notice, actions in self._popups():
            # Plasma ends the body's text with a space, which nobody sees.
            texts = [_text(node).strip() for node in _in_order(notice)
                     if node.get_role() in (Atspi.Role.LABEL, Atspi.Role.TEXT) and _text(node)]
            summary = notice.get_name()
            body = next((text for text in texts if text != summary), "")
            found.append(Notice(summary, body, tuple(node.get_name() for node in actions)))
        return found

    def _only_popup(self):
        popups = self._popups()
        if len(popups) != 1:
            raise LookupError(f"{len(popups)} notification popups shown")
        return popups[0]

    def notice_box(self):
        window, _notice, _actions = self._only_popup()
        return _box(window)

    def notice_button(self, label):
        """The one popup's action button with that label, as Shown."""
        _window, _notice, actions = self._only_popup()
        matches = [node for node in actions if node.get_name() == label]
        if len(matches) != 1:
            raise LookupError(f"{len(matches)} buttons {label!r} on the notification")
        return Shown(label, _box(matches[0]))
