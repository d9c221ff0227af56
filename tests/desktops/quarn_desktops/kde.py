"""KDE Plasma (5 on Debian 12, 6 on Debian 13) on X11: Xvfb with kwin_x11 as the window manager,
kded (kded5 or kded6, whichever the release has) owning the StatusNotifierWatcher, and plasmashell (its panel's System Tray is the host, and it is the
notification server too). The window is read through the X server, closed through kwin (wmctrl)
and the screen taken with ImageMagick's import, as in the xfce lane. Plasma's tray menu is not on
the accessibility bus: the lane clicks the icon and then the menu's rows on the screen
(xdotool), and reads the effect from the item's menu over D-Bus and the agent's journal. The
notification popups are read over AT-SPI and their buttons clicked on the screen.

kded's watcher answers IsStatusNotifierHostRegistered true before plasmashell starts and after it
is gone, and says nothing when it goes: the host here is plasmashell's own bus name,
org.kde.StatusNotifierHost-<pid>."""
import shutil

from quarn_e2e.desktop import window_manager_running
from quarn_e2e.waiting import wait_until

from .base import HOST_SECONDS, NOTIFICATIONS, WATCHER
from .plasma_menu import PlasmaMenu, PlasmaTray
from .plasma_screen import PlasmaScreen
from .xfce import Xfce

HOST_PREFIX = "org.kde.StatusNotifierHost-"
# Plasma 6 renamed the daemon that owns the watcher; the newest one installed is the session's.
KDED_VERSIONS = (("kded6", "6"), ("kded5", "5"))


def kded():
    """The kded program this release has and the Plasma version it belongs to."""
    return next((found for found in KDED_VERSIONS if shutil.which(found[0])), KDED_VERSIONS[-1])


class Kde(Xfce):
    name = "kde"
    # The login order: the app before plasmashell, while kded's watcher already says a host is
    # registered; a window closed then must stay.
    app_starts_first = True
    close_before_host = True
    notification_daemon_is_host = True
    host_name = "plasmashell"
    notification_daemon = "plasmashell"
    notification_server = "Plasma"
    # Plasma's default panel is at the bottom of the 1280x800 screen, its System Tray at its right.
    tray_box = (1000, 756, 280, 44)

    def attention_boxes(self):
        # The System Tray draws an item that needs attention with its attention image, whose red
        # marker is the only red in the panel's corner.
        return {"plasmashell": self.tray_box}

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.data_dir = None
        self.screen = PlasmaScreen()
        self.menu = PlasmaMenu(self.environment)

    def environment(self):
        env = super().environment()
        env.update({"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true",
                    "KDE_SESSION_VERSION": kded()[1], "QT_QPA_PLATFORM": "xcb",
                    # kwin's OpenGL compositing on llvmpipe costs a core; the lane needs none.
                    "KWIN_COMPOSE": "N"})
        if self.data_dir:
            env["XDG_DATA_DIRS"] = f"{self.data_dir}:/usr/local/share:/usr/share"
        return env

    def start(self):
        self.start_display()
        # What a Plasma session does first: programs the bus starts get the whole environment.
        self.bus.update_activation_environment(
            {key: value for key, value in self.environment().items() if key.isidentifier()})
        self.spawn(["kwin_x11", "--replace"], "kwin_x11.log")
        wait_until(lambda: window_manager_running(self.environment()), bool, HOST_SECONDS,
                   "kwin_x11 to manage the screen")
        program = kded()[0]
        self.spawn([program], f"{program}.log")
        wait_until(lambda: self.bus.has_owner(WATCHER), bool, HOST_SECONDS,
                   f"{program} to own the StatusNotifierWatcher")

    # The tray host and notification server: one process ----------------------------------------

    def host_command(self):
        return ["plasmashell", "--no-respawn"]

    def host_bus_name(self):
        return f"{HOST_PREFIX}{self.host.pid}" if self.host else None

    def host_shows_items(self):
        # Not the watcher's word alone (see above): plasmashell's own host name on the bus.
        name = self.host_bus_name()
        return bool(name) and self.bus.has_owner(name) and super().host_shows_items()

    def start_notification_daemon(self, data_dir):
        """plasmashell is Plasma's notification server: starting it here starts the tray host
        too (start_host then waits for its System Tray)."""
        self.data_dir = data_dir
        name = super().start_notification_daemon(data_dir)
        self.host = self.notification_process
        return name

    def notification_daemon_command(self, data_dir):
        return self.host_command()

    def start_host(self):
        if self.host is None:
            self.host = self.spawn(self.host_command(), f"{self.host_name}.log")
        wait_until(self.host_shows_items, bool, HOST_SECONDS, "plasmashell's System Tray")

    def kill_host(self):
        """Ends plasmashell the way a crash does. kded's watcher stays (and keeps saying a host
        is registered); plasmashell's host name and the notification server go with it."""
        name = self.host_bus_name()
        self.host.kill()
        self.host.wait(10)
        self.children.remove(self.host)
        self.host = None
        wait_until(lambda: self.bus.has_owner(name), lambda owned: not owned, 15,
                   f"{name} to leave the bus")
        wait_until(lambda: self.bus.has_owner(NOTIFICATIONS), lambda owned: not owned, 15,
                   "the notification server to go with plasmashell")
        assert self.bus.has_owner(WATCHER), "kded's watcher went with plasmashell"
        registered = self.bus.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                           "IsStatusNotifierHostRegistered")
        print(f"[{self.name}] plasmashell is gone; kded's watcher says a host is registered: "
              f"{registered}", flush=True)

    def before_app(self):
        """A login where kded's watcher already says a host is registered while no plasmashell
        runs: a first plasmashell came and went (as one that crashes early in a login does), and
        kded keeps its word. The app then starts into what the login order gives it."""
        first = self.spawn(self.host_command(), "plasmashell-first.log")
        name = f"{HOST_PREFIX}{first.pid}"
        wait_until(lambda: self.bus.has_owner(name), bool, HOST_SECONDS, "a first plasmashell's host")
        first.kill()
        first.wait(10)
        self.children.remove(first)
        wait_until(lambda: self.bus.has_owner(name), lambda owned: not owned, 15, f"{name} to leave")
        wait_until(lambda: self.bus.has_owner(NOTIFICATIONS), lambda owned: not owned, 15,
                   "the first plasmashell's notification server to go")
        registered = self.bus.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                           "IsStatusNotifierHostRegistered")
        assert registered, "kded's watcher says no host is registered: the login's state is not here"

    # The tray menu, clicked on the screen -------------------------------------------------------

    def tray(self):
        return PlasmaTray(self.bus, self.screen, self.menu)

    def icon_shown(self):
        """Whether the System Tray shows the item's button (named by the item's Title) in the
        panel, beyond listing the item: a panel started again takes a while to draw it."""
        title = self.tray().item_property("Title")
        return any(button.name == title for button in self.screen.panel_buttons())

    # The notification popups ----------------------------------------------------------------

    def notices(self):
        return self.screen.notices()

    def notice_box(self):
        return self.screen.notice_box()

    def is_notice_background(self, pixel):
        # Breeze's light popup, blended a little with what is under it: a pale, nearly grey
        # colour; the wallpaper, the panel's text and the button's outline are not.
        return min(pixel) >= 195 and max(pixel) - min(pixel) <= 12

    def press_notice_button(self, label):
        self.menu.click(*self.screen.notice_button(label).centre())
