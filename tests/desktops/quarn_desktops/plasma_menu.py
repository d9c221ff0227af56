"""Plasma's tray menu, used as a person uses it: a click on the item's button in the System Tray
opens the item's menu (plasmashell draws it from the item's dbusmenu as a popup window of its
own, which is not on the accessibility bus), then a click on a row picks it. Rows are found from
the popup's place and size: Breeze draws the entries (no separators in the app's menu) as rows
of one height between a frame of the same few pixels at top and bottom."""
import re
import subprocess
from dataclasses import dataclass

from quarn_e2e.tray import Tray
from quarn_e2e.waiting import wait_until

MENU_FRAME = 4  # pixels above the first row and below the last
ROW_HEIGHTS = range(18, 48)  # what a menu row is at scale 1; anything else is not that menu
OPEN_SECONDS = 20
ICON_SECONDS = 60  # a cap for the System Tray to draw a newly registered item


@dataclass(frozen=True)
class Popup:
    window: str
    x: int
    y: int
    width: int
    height: int


class PlasmaMenu:
    def __init__(self, environment):
        self.environment = environment  # gives the desktop's environment (its display)

    def _xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.environment(), capture_output=True,
                              text=True, check=False, timeout=15).stdout

    def _shell_windows(self):
        return set(self._xdotool("search", "--onlyvisible", "--class", "plasmashell").split())

    def _popup(self, window):
        info = subprocess.run(["xwininfo", "-id", window], env=self.environment(),
                              capture_output=True, text=True, check=True, timeout=15).stdout

        def number(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))

        return Popup(window, number("Absolute upper-left X"), number("Absolute upper-left Y"),
                     number("Width"), number("Height"))

    def click(self, x, y):
        self._xdotool("mousemove", str(x), str(y), "click", "1")

    def pick(self, icon, labels, label):
        """Opens the menu from the icon (a Shown) and clicks the row of `label`; `labels` are
        the menu's entries in order, as the item's dbusmenu lists them."""
        before = self._shell_windows()
        self.click(*icon.centre())
        opened = wait_until(lambda: self._shell_windows() - before, lambda new: len(new) == 1,
                            OPEN_SECONDS, "the tray menu to open")
        popup = self._popup(opened.pop())
        row_height = (popup.height - 2 * MENU_FRAME) / len(labels)
        assert round(row_height) in ROW_HEIGHTS, (popup, labels)
        row = labels.index(label)
        self.click(popup.x + popup.width // 2,
                   round(popup.y + MENU_FRAME + row_height * (row + 0.5)))
        wait_until(self._shell_windows, lambda shown: popup.window not in shown, OPEN_SECONDS,
                   "the tray menu to close")
        return popup


class PlasmaTray(Tray):
    """The app's tray item as plasmashell shows it: read over D-Bus as any host reads it, its
    entries picked by clicks on the screen."""

    def __init__(self, bus, screen, menu):
        super().__init__(bus)
        self.screen = screen  # a PlasmaScreen
        self.plasma_menu = menu  # a PlasmaMenu

    def icon(self):
        """The item's button in the System Tray, named by the item's Title."""
        title = self.item_property("Title")
        return wait_until(lambda: [button for button in self.screen.panel_buttons()
                                   if button.name == title],
                          lambda found: len(found) == 1, ICON_SECONDS,
                          f"the item's button {title!r} in the System Tray")[0]

    def click(self, label):
        self.plasma_menu.pick(self.icon(), self.labels(), label)
