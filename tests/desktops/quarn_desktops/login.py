"""A login on X11, in the order a session starts things: the session's autostart entries first
(dex, as a session starts them, from the installed package's XDG autostart folder), so the app
runs before the tray host (xfce4-panel) exists, and the notification daemon (xfce4-notifyd)
comes only after support became active, and is then replaced by a new one. Everything must then
hold: the icon appears when the panel does, and the notice is shown by each daemon that comes."""
import ctypes
import os
import signal
import time

from quarn_e2e import processes
from quarn_e2e.app import PROGRAM
from quarn_e2e.waiting import wait_until

from .xfce import Xfce

AUTOSTART_ENTRY = os.path.join("etc", "xdg", "autostart", f"{PROGRAM}.desktop")
START_SECONDS = 30  # a cap for dex to start the entry's program
_PR_SET_CHILD_SUBREAPER = 36


class AutostartedApp:
    """The app as the session's autostart started it: not the lane's child but, with the lane a
    subreaper, reparented to it once dex is gone, so its exit status can still be read."""

    def __init__(self, pid):
        self.pid = pid
        self.status = None

    def running(self):
        if self.status is None:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is None

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while self.running():
            if time.monotonic() >= deadline:
                raise AssertionError(f"the app still runs {timeout:g} s later")
            time.sleep(0.1)
        return self.status

    def agent_children(self):
        return [(pid, argv) for pid, argv in processes.children_of(self.pid)
                if any(arg.endswith(os.path.join("agent", "dist", "cli.js")) for arg in argv)]

    def stop(self):
        if self.running():
            os.kill(self.pid, signal.SIGKILL)
            self.wait(10)


class Login(Xfce):
    name = "login"
    app_starts_first = True
    late_notification_daemon = True
    # What the lane needs from the installed package (run.py skips the lane without it).
    needs_in_stage = (AUTOSTART_ENTRY,)

    def start_app(self, env):
        """Starts the session's autostart entries with dex; the app is the process it leaves."""
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "cannot become a subreaper")
        env = dict(env)
        # The system's folders would add other autostart entries; only the package's count.
        env["XDG_CONFIG_DIRS"] = os.path.join(self.stage, "etc", "xdg")
        env["PATH"] = f"{os.path.join(self.stage, 'bin')}:{env.get('PATH', '/usr/bin:/bin')}"
        dex = self.spawn(["dex", "--autostart", "--environment", "XFCE", "--verbose"], "dex.log",
                         env=env, cwd=env["HOME"])
        program = os.path.realpath(os.path.join(self.stage, "bin", PROGRAM))

        def started():
            # dex's child, or the lane's once dex is gone (seen twice when it moves in between)
            return sorted({pid for pid, _ in processes.children_of(dex.pid)
                           + processes.children_of(os.getpid())
                           if self._executable(pid) == program})

        pids = wait_until(started, bool, START_SECONDS, "dex to start the autostart entry")
        assert len(pids) == 1, f"{len(pids)} apps started"
        # dex leaves the program running: once dex is gone, the app is the lane's child.
        assert dex.wait(START_SECONDS) == 0, "dex failed"
        return AutostartedApp(pids[0])

    def start_host(self):
        super().start_host()
        self._started_after_app(self.host.pid, self.host_name)

    def start_notification_daemon(self, data_dir):
        name = super().start_notification_daemon(data_dir)
        self._started_after_app(self.notification_process.pid, self.notification_daemon)
        return name

    def _started_after_app(self, pid, what):
        assert self.app is not None, f"{what} started before the app"
        assert processes.started_at(self.app.pid) <= processes.started_at(pid), \
            f"{what} started before the app"

    @staticmethod
    def _executable(pid):
        try:
            return os.path.realpath(f"/proc/{pid}/exe")
        except OSError:
            return None
