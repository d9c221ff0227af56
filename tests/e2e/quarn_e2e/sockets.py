"""Which TCP ports processes listen on: the kernel's socket tables (/proc/PID/net/tcp and tcp6,
as the process's own network namespace has them) matched by inode against its open
descriptors."""
import os
import socket

from . import processes

_LISTEN = "0A"


def _listening_inodes(pid):
    """inode -> port of every listening TCP socket (IPv4 and IPv6) that `pid` can see."""
    found = {}
    for table in (f"/proc/{pid}/net/tcp", f"/proc/{pid}/net/tcp6"):
        with open(table, encoding="ascii") as file:
            next(file)  # the header
            for line in file:
                fields = line.split()
                local, state, inode = fields[1], fields[3], fields[9]
                if state == _LISTEN:
                    found[inode] = int(local.rpartition(":")[2], 16)
    return found


def _socket_inodes(pid):
    inodes = set()
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except (FileNotFoundError, ProcessLookupError):
        return inodes
    for name in names:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    return inodes


def process_tree(pid, leave_out=()):
    """pid and its descendants, without the subtrees rooted at the pids in `leave_out`."""
    found = [pid]
    for parent in found:
        found.extend(child for child, _ in processes.children_of(parent) if child not in leave_out)
    return found


def listening_ports(pids):
    """{pid: sorted ports} of the given processes that hold a listening TCP socket."""
    held = {}
    for pid in pids:
        try:
            listening = _listening_inodes(pid)
        except (FileNotFoundError, ProcessLookupError):
            continue  # ended meanwhile
        ports = sorted(listening[inode] for inode in _socket_inodes(pid) if inode in listening)
        if ports:
            held[pid] = ports
    return held


def free_port():
    """A loopback port that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
