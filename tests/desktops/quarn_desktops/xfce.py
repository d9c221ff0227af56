"""X11: Xvfb with openbox as the window manager and xfce4-panel (its default panels) as the tray
host; its status tray speaks StatusNotifier (it owns the watcher) and XEmbed; xfce4-notifyd shows
notifications, read and pressed as a screen reader does (AT-SPI). The window is read through the
X server, closed with wmctrl (a real close request through the window manager) and the screen
taken with ImageMagick's import."""
import os
import subprocess

from quarn_e2e import texts
from quarn_e2e.desktop import start_xvfb, window_manager_running
from quarn_e2e.waiting import wait_until
from quarn_e2e.x11 import X11

from .base import Desktop, WindowSeen
from .onscreen_notices import OnScreenNotices

IMPORT = "/usr/bin/import"  # ImageMagick's, not a shadowing /usr/local one
NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"


class Xfce(Desktop):
    name = "xfce"
    host_name = "xfce4-panel"
    notification_daemon = "xfce4-notifyd"
    notification_server = "Xfce Notify Daemon"
    notice_background = (0xFF, 0xFF, 0xFF)  # its default theme
    # xfce4-panel 4.18 keeps showing the usual icon while the item needs attention: no
    # attention_boxes.

    def __init__(self, folders, logs, stage=None):
        super().__init__(folders, logs, stage)
        self.display = None
        self.x11 = None
        self.known_window = None

    def environment(self):
        env = self.base_environment()
        if self.display:
            env["DISPLAY"] = self.display
        env["GDK_BACKEND"] = "x11"
        env["XDG_SESSION_TYPE"] = "x11"
        return env

    def start_display(self):
        """Xvfb and the accessibility bus, before any window manager."""
        self.display = start_xvfb(self.spawn, "1280x800")
        os.environ["DISPLAY"] = self.display  # for the readers in this process
        self.x11 = X11(self.environment())
        self.start_accessibility_bus()

    def start(self):
        self.start_display()
        self.spawn(["openbox", "--sm-disable"], "openbox.log")
        wait_until(lambda: window_manager_running(self.environment()), bool, 15,
                   "openbox to manage the screen")

    def host_command(self):
        return ["xfce4-panel", "--disable-wm-check"]

    def notification_daemon_command(self, data_dir):
        return [NOTIFYD]

    def notices(self):
        return OnScreenNotices(self.notification_daemon).notices()

    def notice_box(self):
        return OnScreenNotices(self.notification_daemon).box()

    def press_notice_button(self, label):
        OnScreenNotices(self.notification_daemon).press(label)

    def window(self, app):
        # Found once shown: a withdrawn window is no longer found by its process, but keeps its id.
        if self.known_window is None:
            try:
                self.known_window = self.x11.window_with_title(app.pid, texts.WINDOW_TITLE)
            except LookupError:
                return WindowSeen(False, False)
        window = self.known_window
        shown = self.x11.state(window).viewable
        return WindowSeen(shown, shown and self.x11.active_window() == window)

    def close_window(self, app):
        subprocess.run(["wmctrl", "-c", texts.WINDOW_TITLE], env=self.environment(), check=True,
                       capture_output=True, timeout=15)

    def orca_display(self):
        return {}  # Orca reads the desktop's own display

    def press_key(self, key):
        """A key pressed on the keyboard, into the window that has the focus."""
        subprocess.run(["xdotool", "key", "--delay", "50", key], env=self.environment(), check=True,
                       capture_output=True, timeout=15)

    def screenshot(self, path):
        subprocess.run([IMPORT, "-window", "root", path], env=self.environment(), check=True,
                       capture_output=True, timeout=30)
        return path
