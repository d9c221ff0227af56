"""A network namespace of the scenario's own, with its own loopback and port settings, so that
another account may take every port there is without touching the machine's. The scenario's
process enters it once its desktop runs and before it starts the app, so that the app, its agent,
quarnctl and the other account share it. The desktop stays outside: the buses and the X server
are reached by path from inside too, and the X server's abstract socket, left in the machine's
namespace, keeps other X servers off its display number as for every other scenario. Each
scenario runs in a process of its own (run.py), so nothing outlives it."""
import ctypes
import os
import select
import subprocess
import time
import unittest

from . import processes

CLONE_NEWNET = 0x40000000
# Unprivileged ports here: 64000 to 65535, also the range the system picks from when a program
# connects or listens without naming a port.
FIRST_UNPRIVILEGED_PORT = 64000
NOBODY = 65534
TAKING_SECONDS = 60  # a cap: some thousands of binds on a loaded machine

# Binds every port it may (1 to 65535, on every address) with bind() alone and holds them
# until its input ends; prints how many once done.
PORT_TAKER = """
import socket, sys
kept = []
for port in range(1, 65536):
    s = socket.socket()
    try:
        s.bind(("0.0.0.0", port))
        kept.append(s)
    except OSError:
        s.close()
print(len(kept), flush=True)
sys.stdin.read()
"""


def enter():
    """Moves this process into a fresh network namespace, loopback up, the ports set as above."""
    if os.getuid() != 0:
        raise unittest.SkipTest("needs root for a network namespace of its own and another user")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNET)")
    subprocess.run(["/bin/ip", "link", "set", "lo", "up"], check=True)
    with open("/proc/sys/net/ipv4/ip_local_port_range", "w", encoding="ascii") as setting:
        setting.write(f"{FIRST_UNPRIVILEGED_PORT} 65535")
    with open("/proc/sys/net/ipv4/ip_unprivileged_port_start", "w", encoding="ascii") as setting:
        setting.write(str(FIRST_UNPRIVILEGED_PORT))


class PortTaker:
    """Another account (nobody) holding every port it may bind."""

    def __init__(self, log_path):
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["/usr/bin/python3", "-c", PORT_TAKER], user=NOBODY, group=NOBODY, extra_groups=[],
                env={}, cwd="/", stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                preexec_fn=processes.die_with_parent)
        deadline = time.monotonic() + TAKING_SECONDS
        if not select.select([self.process.stdout], [], [], max(0, deadline - time.monotonic()))[0]:
            self.stop()
            raise AssertionError(f"the port taker said nothing for {TAKING_SECONDS} s")
        self.taken = int(self.process.stdout.readline())

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
