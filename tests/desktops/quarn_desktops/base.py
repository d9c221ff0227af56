"""What every lane's desktop shares: the session's accessibility bus, child processes that die
with the lane, reading the StatusNotifierWatcher that the tray host owns, and the desktop's own
notification daemon."""
import os
import subprocess
from dataclasses import dataclass

from quarn_e2e import processes
from quarn_e2e.app import App
from quarn_e2e.dbus import SessionBus
from quarn_e2e.tray import Tray
from quarn_e2e.waiting import wait_until

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
A11Y_BUS = "org.a11y.Bus"
HOST_SECONDS = 60  # a cap for a panel to come up on a loaded machine


class WindowSeen:
    """The control window as the desktop shows it: absent or unmapped counts as not shown."""

    def __init__(self, shown, focused):
        self.shown = shown
        self.focused = focused

    def __repr__(self):
        return f"WindowSeen(shown={self.shown}, focused={self.focused})"


@dataclass(frozen=True)
class Notice:
    """A notification as the daemon holds it: what a person reads and the buttons offered."""
    summary: str
    body: str
    actions: tuple  # the buttons' labels


class Desktop:
    name = "desktop"
    # Where the tray host shows its items on the 1280x800 screen: x, y, width, height.
    tray_box = (1040, 0, 240, 30)

    # The colour filling most of the daemon's notice on screen.
    notice_background = None

    def attention_boxes(self):
        """{host: box} of the hosts that mark an item needing attention in red on screen (their
        own way or with the item's attention image); a host that shows no difference is left
        out and the state is checked over D-Bus only."""
        return {}

    def start_attention_host(self):
        """Starts a second tray host that shows items' attention images, if the lane has one."""

    def stop_attention_host(self):
        pass

    # Which programs run as root around the lane (run.py): tmpfs mounts over these folders in a
    # mount namespace of the lane's own, for a desktop that must not see the system's.
    hidden_folders = ()
    # The order of a login: the app starts before the tray host, and the notification daemon
    # only once support is active.
    app_starts_first = False
    # With the app first: a close before the host has shown the icon must keep the window.
    close_before_host = False
    # The notification daemon is the tray host's own process: it starts with the host.
    notification_daemon_is_host = False
    late_notification_daemon = False
    # Paths the installed app must have for the lane (relative to its prefix).
    needs_in_stage = ()

    def __init__(self, folders, logs, stage=None):
        self.folders = folders
        self.logs = logs
        self.stage = stage  # the installed app, for desktops that look up its desktop entry
        self.app = None  # the app once the lane started it
        self.children = []
        self.host = None
        self.notification_process = None
        self.bus = SessionBus()

    # The session -------------------------------------------------------------------------------

    def base_environment(self):
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE", "AT_SPI_BUS_ADDRESS",
                              "GTK_MODULES", "GDK_BACKEND", "QUARN_SERVICE_ORIGIN")}
        env.update(self.folders.environment())
        env["LC_ALL"] = "C.UTF-8"
        return env

    def environment(self):
        raise NotImplementedError

    def spawn(self, argv, log_name, env=None, **kwargs):
        with open(os.path.join(self.logs, log_name), "ab") as log:
            child = processes.spawn(argv, env=env or self.environment(), stdout=log,
                                    stderr=subprocess.STDOUT, **kwargs)
        self.children.append(child)
        return child

    def start_accessibility_bus(self):
        # Programs the bus starts on demand get the session's display and folders too.
        env = self.environment()
        self.bus.update_activation_environment(
            {key: env[key] for key in ("HOME", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY")
             if key in env})
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi-bus.log")
        wait_until(lambda: self.bus.has_owner(A11Y_BUS), bool, 10, "the accessibility bus")

    # The tray host -----------------------------------------------------------------------------

    def tray(self):
        """Reads and clicks the app's tray item as this desktop's host does."""
        return Tray(self.bus)

    def icon_shown(self):
        """Whether the host draws the app's icon (beyond listing it); hosts that cannot tell
        are judged by the item's menu over D-Bus alone."""
        return True

    def host_command(self):
        raise NotImplementedError

    def host_shows_items(self):
        if not self.bus.has_owner(WATCHER):
            return False
        return self.bus.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                     "IsStatusNotifierHostRegistered")

    def before_app(self):
        """What the desktop does before the app starts, where the app starts first."""

    def start_host(self):
        self.host = self.spawn(self.host_command(), f"{self.host_name}.log")
        wait_until(self.host_shows_items, bool, HOST_SECONDS, f"{self.host_name} to host the tray")

    def kill_host(self):
        """Ends the tray host the way a crash does, and waits until its watcher is gone."""
        self.host.kill()
        self.host.wait(10)
        self.children.remove(self.host)
        self.host = None
        wait_until(lambda: self.bus.has_owner(WATCHER), lambda owned: not owned, 15,
                   "the watcher to go with its host")

    # The notification daemon -----------------------------------------------------------------

    def notification_daemon_command(self, data_dir):
        raise NotImplementedError

    def start_notification_daemon(self, data_dir):
        """Starts the desktop's notification daemon on the session bus, finding icons in
        data_dir (the installed app's share folder) as in /usr/share; gives the daemon's name as
        it answers GetServerInformation. The bus itself starts none on demand."""
        assert not self.bus.has_owner(NOTIFICATIONS), "a notification service before the daemon"
        assert not self.bus.can_start(NOTIFICATIONS), "the bus would start a notification service"
        env = self.environment()
        env["XDG_DATA_DIRS"] = f"{data_dir}:/usr/local/share:/usr/share"
        self.notification_process = self.spawn(self.notification_daemon_command(data_dir),
                                               f"{self.notification_daemon}.log", env=env)
        wait_until(lambda: self.bus.has_owner(NOTIFICATIONS), bool, HOST_SECONDS,
                   f"{self.notification_daemon} to own {NOTIFICATIONS}")
        name, _vendor, _version, _spec = self.bus.call(
            NOTIFICATIONS, NOTIFICATIONS_PATH, NOTIFICATIONS, "GetServerInformation", None,
            "(ssss)")
        return name

    def stop_notification_daemon(self):
        """Ends the notification daemon and waits until its name is gone from the bus."""
        processes.stop(self.notification_process)
        self.children.remove(self.notification_process)
        self.notification_process = None
        wait_until(lambda: self.bus.has_owner(NOTIFICATIONS), lambda owned: not owned, 15,
                   f"{NOTIFICATIONS} to go with {self.notification_daemon}")

    def notices(self):
        """The notifications the daemon holds now, as Notice values."""
        raise NotImplementedError

    def notice_box(self):
        """Where the daemon draws its one notice on the screen: x, y, width, height."""
        raise NotImplementedError

    def is_notice_background(self, pixel):
        """Whether a pixel (red, green, blue) is the colour filling the daemon's notice."""
        return pixel == self.notice_background

    def press_notice_button(self, label):
        """Presses the button with that label on the daemon's one notification."""
        raise NotImplementedError

    # The control window ------------------------------------------------------------------------

    def start_app(self, env):
        """Starts the installed app as the person would."""
        return App(self.stage, env, self.logs)

    def window(self, app):
        raise NotImplementedError

    def close_window(self, app):
        raise NotImplementedError

    def screenshot(self, path):
        raise NotImplementedError

    def stop(self):
        for child in reversed(self.children):
            processes.stop(child)
        self.children.clear()
        self.bus.close()
