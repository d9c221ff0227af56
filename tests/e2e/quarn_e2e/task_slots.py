"""Task slots made scarce in a pids cgroup of the scenario's own, never the machine's: a child
cgroup made for the scenario (cgroup v2, or the v1 pids hierarchy), whose limit is set a little
above what the app holds, and another user (`nobody`) who takes every slot left and keeps taking
any that comes free. Skips when no such cgroup can be made here."""
import os
import select
import subprocess
import time
import unittest

from . import processes
from .waiting import wait_until

NOBODY = 65534
PYTHON = "/usr/bin/python3"
FILL_SECONDS = 30  # a cap for taking the slots left

# The other user's program: joins the cgroup (the scenario moves it, then writes a line), starts
# threads until none is given, says how many it holds, and from then on takes each slot that
# comes free within milliseconds. Passed as text: nobody need not be able to read this checkout.
FILLER = r"""
import sys, threading, time
threading.stack_size(64 * 1024)
sys.stdin.readline()
held, said = 0, False
while True:
    try:
        threading.Thread(target=time.sleep, args=(86400,), daemon=True).start()
        held += 1
    except RuntimeError:
        if not said:
            print(held, flush=True)
            said = True
        time.sleep(0.002)
"""


def _hierarchy():
    """The folder under which a child pids cgroup can be made, or a reason why none can."""
    if os.getuid() != 0:
        return None, "needs root to make a pids cgroup and to run another user's processes"
    unified = "/sys/fs/cgroup"
    if os.path.exists(os.path.join(unified, "cgroup.controllers")):
        with open(os.path.join(unified, "cgroup.subtree_control"), encoding="utf-8") as file:
            if "pids" in file.read().split():
                return unified, None
        return None, "the cgroup v2 root does not hand the pids controller to its children"
    legacy = "/sys/fs/cgroup/pids"
    if os.path.exists(os.path.join(legacy, "cgroup.procs")):
        return legacy, None
    return None, "no cgroup v2 with the pids controller and no v1 pids hierarchy"


class TaskSlots:
    def __init__(self, name):
        parent, reason = _hierarchy()
        if parent is None:
            raise unittest.SkipTest(f"no pids cgroup of the test's own can be made: {reason}")
        self.path = os.path.join(parent, f"quarn-e2e-{name}-{os.getpid()}")
        try:
            os.mkdir(self.path)
        except OSError as error:
            raise unittest.SkipTest(f"no pids cgroup of the test's own can be made: {error}") from None
        self.filler = None
        if not os.path.exists(self._file("pids.max")):
            self.remove()
            raise unittest.SkipTest("the cgroup made has no pids controller")

    def _file(self, name):
        return os.path.join(self.path, name)

    def _read(self, name):
        with open(self._file(name), encoding="utf-8") as file:
            return file.read().strip()

    def _write(self, name, text):
        with open(self._file(name), "w", encoding="utf-8") as file:
            file.write(text)

    def wrapper(self):
        """A command that joins this cgroup and execs the program after it, in the same process."""
        return ["/bin/sh", "-c", 'echo $$ > "$0" && exec "$@"', self._file("cgroup.procs")]

    def current(self):
        return int(self._read("pids.current"))

    def limit(self):
        return self._read("pids.max")

    def refusals(self):
        """How often the limit refused a new task so far."""
        for line in self._read("pids.events").splitlines():
            key, _, value = line.partition(" ")
            if key == "max":
                return int(value)
        return 0

    def fill(self, spare, log_path):
        """Sets the limit `spare` tasks above what the cgroup holds now and has nobody take them
        all; returns how many the filler holds once it was refused."""
        self._write("pids.max", str(self.current() + spare))
        with open(log_path, "wb") as log:
            self.filler = subprocess.Popen(
                [PYTHON, "-c", FILLER], user=NOBODY, group=NOBODY, extra_groups=[], env={}, cwd="/",
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                preexec_fn=processes.die_with_parent)
        self._write("cgroup.procs", str(self.filler.pid))
        self.filler.stdin.write(b"\n")
        self.filler.stdin.flush()
        ready = select.select([self.filler.stdout], [], [], FILL_SECONDS)[0]
        if not ready:
            raise AssertionError(f"the filler said nothing for {FILL_SECONDS} s")
        said = self.filler.stdout.readline().decode().strip()
        if not said.isdigit():
            raise AssertionError(f"the filler ended ({self.filler.poll()}) saying {said!r}")
        # Every slot is taken: what the cgroup holds is its limit.
        wait_until(self.current, lambda held: str(held) == self.limit(), FILL_SECONDS,
                   "every task slot of the cgroup taken")
        return int(said)

    def remove(self):
        if self.filler is not None and self.filler.poll() is None:
            self.filler.kill()
            self.filler.wait(10)
        if not os.path.isdir(self.path):
            return
        # What is left in it (a process of the scenario that outlived it) goes back to the parent.
        parent_procs = os.path.join(os.path.dirname(self.path), "cgroup.procs")
        deadline = time.monotonic() + 10
        while True:
            try:
                os.rmdir(self.path)
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise
            for pid in self._read("cgroup.procs").split():
                try:
                    with open(parent_procs, "w", encoding="utf-8") as file:
                        file.write(pid)
                except OSError:
                    pass  # ended meanwhile
            time.sleep(0.05)
