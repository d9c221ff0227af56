"""A private virtual desktop for one scenario: Xvfb, the accessibility bus, and optionally a window
manager and a tray host, all on the session bus of the dbus-run-session this process runs in."""
import os
import shutil
import subprocess
import tempfile
import time

from . import processes
from .dbus import SessionBus
from .waiting import wait_until

REPO = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TRAY_HOST = os.path.join(REPO, "tests", "support", "tray_host.py")
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi
IMPORT = "/usr/bin/import"  # ImageMagick's, not a shadowing /usr/local one
CONVERT = "/usr/bin/convert"
SETTLE_SECONDS = 30  # a cap: on timeout the last capture is kept as it is
PLAIN_COLOURS = 4  # a frame and an unpainted view have no more colours than this
WATCHER = "org.kde.StatusNotifierWatcher"
A11Y_BUS = "org.a11y.Bus"


def start_xvfb(spawn, size):
    """Starts Xvfb with spawn(argv, log_name, pass_fds=...) and returns the display it announced."""
    read_end, write_end = os.pipe()
    try:
        spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp",
               "-noreset"], "xvfb.log", pass_fds=(write_end,))
    finally:
        os.close(write_end)
    with os.fdopen(read_end, "rb") as announced:
        number = announced.readline().strip().decode()
    if not number.isdigit():
        raise RuntimeError("Xvfb did not announce a display; see xvfb.log")
    return f":{number}"


def window_manager_running(env):
    """Whether the root window names a supporting window manager."""
    result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                            capture_output=True, text=True, check=False)
    return "window id" in result.stdout


class Folders:
    """A fresh home for the scenario: HOME, the XDG folders, the Quarn folder and a runtime folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quarn-e2e-")
        self.home = self._make("home")
        self.quarn_home = os.path.join(self.home, "quarn")  # made by the agent, as it would be
        self.runtime = self._make("runtime")
        os.chmod(self.runtime, 0o700)
        self.xdg = {
            "XDG_CONFIG_HOME": self._make("home/.config"),
            "XDG_DATA_HOME": self._make("home/.local/share"),
            "XDG_CACHE_HOME": self._make("home/.cache"),
            "XDG_STATE_HOME": self._make("home/.local/state"),
            "XDG_RUNTIME_DIR": self.runtime,
        }

    def _make(self, relative):
        path = os.path.join(self.root, relative)
        os.makedirs(path, exist_ok=True)
        return path

    def environment(self):
        env = {"HOME": self.home, "QUARN_HOME": self.quarn_home}
        env.update(self.xdg)
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Desktop:
    """Starts what a desktop session has; `environment()` is what programs in it inherit."""

    def __init__(self, folders, logs, *, window_manager, tray_host):
        self.folders = folders
        self.logs = logs
        self.children = []
        self.display = None
        self.bus = None
        self.tray_host = None
        self._start_x(window_manager, tray_host)

    def environment(self):
        env = {key: value for key, value in os.environ.items() if key != "NO_AT_BRIDGE"}
        for key in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "GTK_MODULES", "QUARN_SERVICE_ORIGIN"):
            env.pop(key, None)
        env.update(self.folders.environment())
        env["DISPLAY"] = self.display
        env["LC_ALL"] = "C.UTF-8"
        env["GDK_BACKEND"] = "x11"
        return env

    def _log(self, name):
        return open(os.path.join(self.logs, name), "wb")

    def _spawn(self, argv, log_name, **kwargs):
        with self._log(log_name) as log:
            child = processes.spawn(argv, env=self.environment() if self.display else None,
                                    stdout=log, stderr=subprocess.STDOUT, **kwargs)
        self.children.append(child)
        return child

    def _start_x(self, window_manager, tray_host):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise RuntimeError("run inside dbus-run-session (tests/e2e/run.py does this)")
        self.display = start_xvfb(self._spawn, "1024x768")
        os.environ["DISPLAY"] = self.display  # for the readers in this process (AT-SPI, X)
        os.environ.pop("NO_AT_BRIDGE", None)

        self.bus = SessionBus()
        # Programs that the bus starts on demand get the session's display and folders too.
        self.bus.update_activation_environment(
            {key: self.environment()[key] for key in ("DISPLAY", "HOME", "XDG_RUNTIME_DIR")})
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi-bus.log")
        wait_until(lambda: self.bus.has_owner(A11Y_BUS), bool, 10, "the accessibility bus")
        if window_manager:
            self._spawn(["openbox", "--sm-disable"], "openbox.log")
            wait_until(lambda: window_manager_running(self.environment()), bool, 10,
                       "openbox to manage the screen")
        if tray_host:
            self.tray_host = self._spawn([SYSTEM_PYTHON, TRAY_HOST], "tray-host.log")
            wait_until(self._tray_host_ready, bool, 10, "the tray host")

    def stop_tray_host(self):
        """Ends the tray host, as when a panel quits; returns once its watcher is off the bus."""
        processes.stop(self.tray_host)
        wait_until(lambda: self.bus.has_owner(WATCHER), lambda owned: not owned, 10,
                   "the tray host's watcher to leave the bus")

    def _tray_host_ready(self):
        if not self.bus.has_owner(WATCHER):
            return False
        return self.bus.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                     "IsStatusNotifierHostRegistered")

    def screenshot(self, path, window=None, painted=True):
        """Saves the screen, or one window, as PNG, once two captures in a row agree (a web view
        paints some time after its accessibility tree is ready), and, with `painted`, show more
        than a plain background."""
        target = window if window is not None else "root"
        previous = None
        deadline = time.monotonic() + SETTLE_SECONDS
        while True:
            subprocess.run([IMPORT, "-window", target, path], env=self.environment(), check=True,
                           capture_output=True, timeout=30)
            colours, signature = subprocess.run(
                [CONVERT, path, "-format", "%k %#", "info:"], check=True, capture_output=True,
                text=True, timeout=30).stdout.split()
            settled = signature == previous and (not painted or int(colours) > PLAIN_COLOURS)
            if settled or time.monotonic() >= deadline:
                return path
            previous = signature
            time.sleep(0.2)

    def stop(self):
        for child in reversed(self.children):
            processes.stop(child)
        self.children.clear()
        if self.bus is not None:
            self.bus.close()
