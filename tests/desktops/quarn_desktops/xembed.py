"""X11 with an XEmbed-only tray: Xvfb, openbox and trayer, with no StatusNotifierWatcher on the
bus, so the app's icon is an embedded X window in trayer; xfce4-notifyd shows notifications.
The icon is found among the app's X windows and clicked with the pointer (xdotool); its menu is
the app's own popup, whose entries are picked over AT-SPI as a screen reader does. The menu's
texts are read from the item's menu on the bus (the same menu the popup shows)."""
import ctypes
import ctypes.util
import os
import subprocess
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from quarn_e2e import texts  # noqa: E402
from quarn_e2e.tray import ITEM, Tray  # noqa: E402
from quarn_e2e.waiting import wait_until  # noqa: E402

from .base import HOST_SECONDS, WATCHER  # noqa: E402
from .xfce import Xfce  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning, module=__name__)

TRAY_SELECTION = b"_NET_SYSTEM_TRAY_S0"
ITEM_PATH = "/org/ayatana/NotificationItem/quarn"
ICON_SIZE = 24  # trayer's height: the icon's room
MENU_SECONDS = 10
# The app's 16 x 16 image: a capital F of 72 pixels in one colour, the rest transparent, so on
# the tray's plain background exactly 72 pixels of the icon window have that colour.
F_COLOUR = (100, 165, 190)
F_PIXELS = 72
IMPORT = "/usr/bin/import"  # ImageMagick's
CONVERT = "/usr/bin/convert"
# trayer at the top right corner, on a white panel so the icon's pixels stand out.
TRAYER = ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96",
          "--heighttype", "pixel", "--height", str(ICON_SIZE), "--SetDockType", "true",
          "--SetPartialStrut", "true", "--transparent", "true", "--alpha", "0", "--tint",
          "0xffffff", "--expand", "false"]


def selection_owner(display_name, selection):
    """The X window owning the selection, 0 when none does."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, selection, False))
    finally:
        xlib.XCloseDisplay(display)


def _children(node):
    return [child for child in (node.get_child_at_index(i) for i in range(node.get_child_count()))
            if child is not None]


class XembedTray(Tray):
    """The app's item as the app exports it on the bus (no watcher lists it), clicked through
    its icon in trayer."""

    def __init__(self, desktop):
        super().__init__(desktop.bus)
        self.desktop = desktop
        self.clicks = 0

    def items(self):
        app = self.desktop.app
        if app is None:
            return []
        names = self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "ListNames", None, "(as)")[0]
        found = []
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                pid = self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                    GLib.Variant("(s)", (name,)), "(u)")[0]
                if pid == app.pid and self.bus.get_property(name, ITEM_PATH, ITEM, "Id"):
                    found.append((name, ITEM_PATH))
            except GLib.Error:
                continue
        return found

    def click(self, label):
        """Clicks the icon (left and right alternately: both open the menu) and picks the entry
        in the popup menu that opens."""
        self.clicks += 1
        button = "1" if self.clicks % 2 else "3"
        with open(os.path.join(self.desktop.logs, "clicks.txt"), "a", encoding="utf-8") as clicks:
            clicks.write(f"{'left' if button == '1' else 'right'} click on the icon: {label}\n")
        icon = self.desktop.icon_window()
        self.desktop.xdotool("mousemove", "--window", icon, str(ICON_SIZE // 2 - 4),
                             str(ICON_SIZE // 2 - 4), "click", button)
        entry = wait_until(lambda: self._menu_entry(label), bool, MENU_SECONDS,
                           f"the menu entry {label!r} in the icon's menu")
        names = [Atspi.Action.get_action_name(entry, i)
                 for i in range(Atspi.Action.get_n_actions(entry))]
        if "click" not in names or not Atspi.Action.do_action(entry, names.index("click")):
            raise RuntimeError(f"picking {label!r} failed (actions {names})")

    def _menu_entry(self, label):
        """The showing menu entry with that label in the app's popup menu, if one shows."""
        apps = [node for node in _children(Atspi.get_desktop(0))
                if node.get_process_id() == self.desktop.app.pid]
        pending = [window for node in apps for window in _children(node)]
        while pending:
            node = pending.pop(0)
            if node.get_role() == Atspi.Role.DOCUMENT_WEB:
                continue
            if (node.get_role() == Atspi.Role.MENU_ITEM and node.get_name() == label
                    and node.get_state_set().contains(Atspi.StateType.SHOWING)):
                return node
            pending.extend(_children(node))
        return None


class Xembed(Xfce):
    name = "xembed"
    host_name = "trayer"
    tray_box = (1184, 0, 96, ICON_SIZE)
    def tray(self):
        return XembedTray(self)

    def host_command(self):
        return TRAYER

    def host_shows_items(self):
        assert not self.bus.has_owner(WATCHER), "a StatusNotifierWatcher in the XEmbed lane"
        return selection_owner(self.display, TRAY_SELECTION) != 0

    def start_host(self):
        self.host = self.spawn(self.host_command(), f"{self.host_name}.log")
        wait_until(self.host_shows_items, bool, HOST_SECONDS, "trayer to own the tray selection")

    def kill_host(self):
        self.host.kill()
        self.host.wait(10)
        self.children.remove(self.host)
        self.host = None
        wait_until(lambda: selection_owner(self.display, TRAY_SELECTION), lambda owner: owner == 0,
                   15, "the tray selection to go with trayer")

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.environment(), check=True,
                              capture_output=True, text=True, timeout=15).stdout

    def icon_window(self):
        """The app's icon: its one viewable X window that is not the control window and is no
        larger than the tray's room."""
        icons = []
        for window in self.x11.windows_of(self.app.pid):
            state = self.x11.state(window)
            if (state.viewable and state.title != texts.WINDOW_TITLE
                    and state.width <= ICON_SIZE and state.height <= ICON_SIZE):
                icons.append(window)
        if len(icons) != 1:
            raise LookupError(f"{len(icons)} icon windows of the app")
        return icons[0]

    def icon_shown(self):
        """Whether trayer shows the app's icon window with the F drawn in it, unscaled."""
        try:
            icon = self.icon_window()
        except LookupError:
            return False
        capture = subprocess.run([IMPORT, "-window", icon, "png:-"], env=self.environment(),
                                 check=True, capture_output=True, timeout=30).stdout
        histogram = subprocess.run([CONVERT, "png:-", "-depth", "8", "-format", "%c",
                                    "histogram:info:-"], input=capture, check=True,
                                   capture_output=True, timeout=30).stdout.decode()
        colour = "(%d,%d,%d" % F_COLOUR
        counts = [int(line.split(":")[0]) for line in histogram.splitlines()
                  if line.split(":", 1)[-1].strip().replace(" ", "").startswith(colour)]
        return counts == [F_PIXELS]
