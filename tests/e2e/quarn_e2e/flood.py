"""Another local account flooding the agent's port: the development agent tests' reconnect-at-once
holder (dev-agent/test/idle_holder.js) run as nobody, a real process of another user. Each
connection the agent resets is reopened at once, so `in_flight` stay open or on their way."""
import os
import select
import subprocess
import time
import unittest

from . import processes
from .waiting import wait_until

REPO = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
HOLDER = os.path.join(REPO, "dev-agent", "test", "idle_holder.js")
NODE = "/usr/bin/node"
NOBODY = 65534
HOLDING_SECONDS = 60  # a cap: thousands of connections on a loaded machine
ANSWER_SECONDS = 10
# A cap: the agent holds a refused connection before it resets it, the longer the more it holds
# (about 12 s on average with 3,000), so resets show some seconds after what refused them.
RESET_SECONDS = 40


class Flood:
    def __init__(self, port, in_flight, log_path):
        if os.getuid() != 0:
            raise unittest.SkipTest("needs root to run the flood as another user")
        with open(HOLDER, encoding="utf-8") as file:
            source = file.read()  # passed as text: nobody need not be able to read this checkout
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                [NODE, "-e", source, str(port), str(in_flight)], user=NOBODY, group=NOBODY,
                extra_groups=[], env={}, cwd="/", stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=log, preexec_fn=processes.die_with_parent)
        self.in_flight = in_flight
        said = self._line(HOLDING_SECONDS)
        if said != "holding":
            self.stop()
            raise RuntimeError(f"the flood said {said!r} instead of holding {in_flight} connections")

    def _line(self, timeout):
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError(f"the flood said nothing for {timeout} s")
            byte = os.read(self.process.stdout.fileno(), 1)
            if not byte:
                raise AssertionError(f"the flood ended ({self.process.poll()})")
            line += byte
        return line.decode().strip()

    def closed_so_far(self):
        """How many of its connections the agent has closed (reset) since the flood began."""
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()
        return int(self._line(ANSWER_SECONDS))

    def resets_beyond(self, count):
        """Waits until the agent has reset more than `count` of the flood's connections: the agent
        kept refusing them, and the flood kept reopening them. Returns how many it has reset."""
        return wait_until(self.closed_so_far, lambda closed: closed > count, RESET_SECONDS,
                          f"more than {count} flood connections reset")

    def stop(self):
        """Ends the flood; its connections close with it."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
