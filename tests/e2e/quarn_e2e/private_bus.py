"""A session bus of the scenario's own beside the desktop's: a private dbus-daemon on a socket in
the scenario's folders, which a scenario can stop (SIGSTOP) or end under a running app."""
import os
import signal

from . import processes
from .waiting import wait_until


class PrivateBus:
    def __init__(self, folder, name):
        self.path = os.path.join(folder, name)
        self.address = f"unix:path={self.path}"
        self.daemon = processes.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       f"--address={self.address}"])
        wait_until(lambda: os.path.exists(self.path), bool, 10, "the private bus's socket")

    def stop(self):
        """Keeps the daemon from answering anything, its socket still taking connections."""
        self.daemon.send_signal(signal.SIGSTOP)

    def end(self):
        """Ends the daemon, as when the person's session bus goes; returns once it has gone."""
        self.daemon.send_signal(signal.SIGCONT)
        processes.stop(self.daemon)

    def close(self):
        if self.daemon.poll() is None:
            self.end()
