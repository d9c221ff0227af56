"""Wayland: GNOME Shell, headless with one virtual monitor, with the AppIndicator extension as the
StatusNotifier host in its top bar and the shell's own notifications (their D-Bus service runs
on gjs). The shell runs in unsafe mode so that the lane can read and close windows, read the
message tray and take screenshots through the shell's own D-Bus interfaces (`Eval`,
`Screenshot`); the tray host goes and comes back as a person turns the extension off and on.
Windows are closed as a person does, alternately by the title bar's Close button (AT-SPI) and by
the compositor's close request (MetaWindow.delete)."""
import configparser
import json
import os
import shlex
import subprocess

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from quarn_e2e import texts  # noqa: E402
from quarn_e2e.desktop import start_xvfb  # noqa: E402
from quarn_e2e.tray import Tray  # noqa: E402
from quarn_e2e.waiting import wait_until  # noqa: E402

from .base import HOST_SECONDS, WATCHER, Desktop, Notice, WindowSeen  # noqa: E402
from . import gnome_shell_js as js  # noqa: E402

SHELL = "org.gnome.Shell"
SHELL_PATH = "/org/gnome/Shell"
EXTENSIONS = "org.gnome.Shell.Extensions"
SCREENSHOT = "org.gnome.Shell.Screenshot"
EXTENSION = "ubuntu-appindicators@ubuntu.com"
# How the bus starts GNOME's notification service: its command differs between releases (GNOME 48
# runs it as a module, `gjs -m`), so the lane runs what the service's own file says.
NOTIFICATIONS_SERVICE_FILE = "/usr/share/dbus-1/services/org.gnome.Shell.Notifications.service"
START_SECONDS = 90  # a cap for the shell to come up on a loaded machine
MENU_ENTRIES = texts.TRAY_ACTION_LABELS
# The title bar's Close button as GTK names it to assistive technology.
CLOSE_BUTTON = "Close"
MENU_SECONDS = 10  # a cap for the icon's menu to open or close


class GnomeTray(Tray):
    """The item as the extension shows it: read over D-Bus like any other, its entries picked in
    the extension's menu in the top bar."""

    def __init__(self, desktop):
        super().__init__(desktop.bus)
        self.desktop = desktop

    def click(self, label):
        """Clicks the icon in the top bar, then the entry in the menu that opens: the pointer
        moves onto it and presses once the shell shows it under the pointer."""
        icon = self.desktop.eval(js.INDICATOR_MENU_JS % js.MENU_ICON)
        if not icon["open"]:
            self.desktop.pointer(js.POINTER_MOVE % tuple(icon["centre"]))
            self.desktop.pointer(js.POINTER_PRESS_RELEASE)
        entry_js = js.INDICATOR_MENU_JS % (js.MENU_ENTRY % json.dumps(label))
        entry = wait_until(lambda: self.desktop.eval(entry_js), bool, MENU_SECONDS,
                           f"the entry {label!r} in the icon's open menu")
        self.desktop.pointer(js.POINTER_MOVE % tuple(entry["centre"]))
        wait_until(lambda: self.desktop.eval(entry_js), lambda seen: seen and seen["hover"],
                   MENU_SECONDS, f"the pointer over {label!r}")
        self.desktop.pointer(js.POINTER_PRESS_RELEASE)
        # A picked entry closes the menu; "Pause access and quit" takes the icon away with it.
        wait_until(lambda: self.desktop.eval(js.ANY_MENU_OPEN_JS), lambda is_open: not is_open,
                   MENU_SECONDS, "the menu to close")


def _children(node):
    return [child for child in (node.get_child_at_index(i) for i in range(node.get_child_count()))
            if child is not None]


class Gnome(Desktop):
    name = "gnome"
    host_name = "appindicator"
    notification_daemon = "gnome-shell-notifications"
    notification_server = "gnome-shell"
    # The banner's colour in the shell's default theme: GNOME 43's, then GNOME 48's.
    notice_backgrounds = {(0x3F, 0x3F, 0x3F), (0x54, 0x54, 0x5A)}

    def is_notice_background(self, pixel):
        return pixel in self.notice_backgrounds
    EXTENSION_FOLDER = f"/usr/share/gnome-shell/extensions/{EXTENSION}"
    # Without logind the shell runs as a plain session: it must not find systemd's folder.
    hidden_folders = ("/run/systemd",)

    def __init__(self, folders, logs, stage=None):
        super().__init__(folders, logs, stage)
        self.wayland_display = None
        self.system_bus = None
        self.closes = 0
        self.orca_x = None

    def tray(self):
        return GnomeTray(self)

    def shell_environment(self):
        env = self.base_environment()
        env["GSETTINGS_BACKEND"] = "keyfile"  # settings in the lane's home, no dconf
        env["XDG_SESSION_TYPE"] = "wayland"
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
        if self.stage:
            # GLib accepts the app's desktop entry (its name and icon) only from XDG_DATA_DIRS
            # with the program on PATH.
            env["PATH"] = f"{self.stage}/bin:{env.get('PATH', '/usr/bin:/bin')}"
            env["XDG_DATA_DIRS"] = f"{self.stage}/share:/usr/local/share:/usr/share"
        if self.system_bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        return env

    def environment(self):
        env = self.shell_environment()
        if self.wayland_display:
            env["WAYLAND_DISPLAY"] = self.wayland_display
        env["GDK_BACKEND"] = "wayland"
        return env

    def start(self):
        self.system_bus = self._start_system_bus()
        self.start_accessibility_bus()
        # The tray host starts with the extension turned on later (start_host).
        subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", "[]"],
                       env=self.shell_environment(), check=True, capture_output=True, timeout=30)
        self.spawn(["gnome-shell", "--headless", "--virtual-monitor", "1280x800", "--wayland",
                    "--no-x11", "--unsafe-mode"], "gnome-shell.log", env=self.shell_environment())
        wait_until(lambda: self.eval("Main.layoutManager._startingUp"), lambda up: up is False,
                   START_SECONDS, "the shell to start")
        self.wayland_display = self._wayland_socket()
        # What a person does first: leave the overview the session starts in and dismiss the
        # shell's own notices (a screen lock that needs a display manager).
        self.eval("Main.overview.hide(); Main.messageTray.getSources().forEach(s => s.destroy())")
        busy = "Main.overview.visible || Main.messageTray.getSources().length"
        wait_until(lambda: self.eval(busy), lambda seen: not seen, 30,
                   "the overview and the shell's notices gone")

    def _start_system_bus(self):
        """A private bus standing in for the system bus, which the shell needs but need not find
        anything on."""
        read_end, write_end = os.pipe()
        try:
            self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                        f"--print-address={write_end}"], "system-bus.log",
                       env=self.base_environment(), pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb") as announced:
            address = announced.readline().strip().decode()
        if not address:
            raise RuntimeError("the private system bus did not announce an address")
        return address

    def _wayland_socket(self):
        names = [name for name in os.listdir(self.folders.runtime)
                 if name.startswith("wayland-") and not name.endswith(".lock")]
        if len(names) != 1:
            raise RuntimeError(f"wayland sockets in the runtime folder: {names}")
        return names[0]

    def eval(self, script):
        """Runs JavaScript in the shell; its value, or raises with the shell's error."""
        ok, value = self.bus.call(SHELL, SHELL_PATH, SHELL, "Eval", GLib.Variant("(s)", (script,)),
                                  "(bs)")
        if not ok:
            raise RuntimeError(f"the shell's Eval failed: {value}")
        return json.loads(value) if value else None

    def pointer(self, action):
        """Moves or clicks the shell's virtual pointer (gnome_shell_js.POINTER_*)."""
        self.eval(js.POINTER_JS % action)

    # The tray host: the extension, turned on and off as the Extensions app does -------------

    def _extension(self, method):
        self.bus.call(SHELL, SHELL_PATH, EXTENSIONS, method, GLib.Variant("(s)", (EXTENSION,)),
                      "(b)")

    def start_host(self):
        self._extension("EnableExtension")
        wait_until(self.host_shows_items, bool, HOST_SECONDS, "the AppIndicator extension's host")

    def kill_host(self):
        self._extension("DisableExtension")
        wait_until(lambda: self.bus.has_owner(WATCHER), lambda owned: not owned, 15,
                   "the watcher to go with the extension")

    def indicator_boxes(self):
        return self.eval(js.INDICATORS_JS)

    def icon_shown(self):
        """The one icon in the top bar, whose menu shows the app's entries (the table's), the first
        (the status line) not to be picked."""
        if len(self.indicator_boxes()) != 1:
            return False
        shown = self.eval(js.INDICATOR_MENU_JS % js.MENU_LABELS)
        labels = [label for label, _ in shown]
        return (len(shown) == len(texts.TRAY_MENU) and labels[0].startswith("Access: ")
                and labels[1:] == MENU_ENTRIES
                and [reactive for _, reactive in shown] == [enabled for _, _, enabled in texts.TRAY_MENU])

    def attention_boxes(self):
        # The extension shows the item's attention image (its red marker) while it needs
        # attention; the top bar has no other red there.
        boxes = self.indicator_boxes()
        return {self.host_name: tuple(boxes[0])} if len(boxes) == 1 else {}

    @property
    def tray_box(self):
        boxes = self.indicator_boxes()
        if len(boxes) != 1:
            return (960, 0, 320, 32)  # the top bar's right end
        x, y, width, height = boxes[0]
        return (x, y, width, height)

    # Notifications ---------------------------------------------------------------------------

    def notification_daemon_command(self, data_dir):
        service = configparser.ConfigParser(interpolation=None)
        service.read(NOTIFICATIONS_SERVICE_FILE)
        return shlex.split(service["D-BUS Service"]["Exec"])

    def notices(self):
        return [Notice(held["summary"], held["body"], tuple(held["actions"]))
                for held in self.eval(js.NOTICES_JS)]

    def notice_box(self):
        box = self.eval(js.BANNER_BOX_JS)
        if not box:
            raise LookupError("no banner on screen")
        return tuple(box)

    def press_notice_button(self, label):
        # The banner's button, clicked as the pointer does.
        self.eval(js.BANNER_PRESS_JS % json.dumps(label))

    # The control window ----------------------------------------------------------------------

    def window(self, app):
        found = self.eval(js.WINDOWS_JS % app.pid)
        if len(found) > 1:
            raise AssertionError(f"{len(found)} windows of the app in the shell")
        if not found:
            return WindowSeen(False, False)
        return WindowSeen(found[0]["shown"], found[0]["focused"])

    def close_window(self, app):
        self.closes += 1
        by_title_bar = self.closes % 2 == 1
        with open(os.path.join(self.logs, "closes.txt"), "a", encoding="utf-8") as closes:
            closes.write("title bar's Close button\n" if by_title_bar else "MetaWindow.delete\n")
        if by_title_bar:
            self._press_close_button(app)
        else:
            assert self.eval(js.DELETE_JS % app.pid) == 1, "no window of the app to close"

    def _press_close_button(self, app):
        """The Close button of the app's client-side title bar, found and pressed over AT-SPI."""
        apps = [node for node in _children(Atspi.get_desktop(0))
                if node.get_process_id() == app.pid]
        buttons = []
        pending = [window for node in apps for window in _children(node)]
        while pending:
            node = pending.pop(0)
            role = node.get_role()
            if role == Atspi.Role.DOCUMENT_WEB:
                continue  # the page's own buttons are not the title bar's
            if role == Atspi.Role.PUSH_BUTTON and node.get_name() == CLOSE_BUTTON:
                buttons.append(node)
            pending.extend(_children(node))
        if len(buttons) != 1:
            raise LookupError(f"{len(buttons)} Close buttons in the app's title bar")
        button, = buttons
        names = [Atspi.Action.get_action_name(button, i)
                 for i in range(Atspi.Action.get_n_actions(button))]
        if "click" not in names or not Atspi.Action.do_action(button, names.index("click")):
            raise RuntimeError(f"pressing Close failed (actions {names})")

    def orca_display(self):
        """Orca 43 opens an X display even on Wayland (for its own windows, never for reading
        the desktop, which it does over AT-SPI): a private Xvfb, as the shell runs without X."""
        if not self.orca_x:
            self.orca_x = start_xvfb(self.spawn, "640x480")
        return {"DISPLAY": self.orca_x}

    def press_key(self, key):
        """Keys pressed on the shell's virtual keyboard, into the window that has the focus: in
        xdotool's spelling ("alt+F4")."""
        names = [{"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L"}.get(part, part)
                 for part in key.split("+")]
        self.eval(js.KEYS_JS % json.dumps(names))

    def screenshot(self, path):
        ok, _ = self.bus.call(SHELL, "/org/gnome/Shell/Screenshot", SCREENSHOT, "Screenshot",
                              GLib.Variant("(bbs)", (False, False, path)), "(bs)")
        if not ok:
            raise RuntimeError("the shell took no screenshot")
        return path
