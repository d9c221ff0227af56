"""Which TCP ports processes listen on, read as any local user can: the kernel's socket tables
(/proc/net/tcp, tcp6) matched by inode against each process's open descriptors."""
import os
import socket

from . import processes

_LISTEN = "0A"


def _listening_inodes():
    """inode -> port of every listening TCP socket (IPv4 and IPv6)."""
    found = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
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
    listening = _listening_inodes()
    held = {}
    for pid in pids:
        ports = sorted(listening[inode] for inode in _socket_inodes(pid) if inode in listening)
        if ports:
            held[pid] = ports
    return held


def free_port():
    """A loopback port that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
