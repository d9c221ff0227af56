"""Child processes of a scenario: started so that they die with the scenario, stopped by pid."""
import ctypes
import os
import signal
import subprocess

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    # Runs in the child between fork and exec: if the scenario process dies, so does the child.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def spawn(argv, *, env=None, cwd=None, stdin=subprocess.DEVNULL, stdout=None, stderr=None, pass_fds=()):
    """Starts argv with its output in the given files (or discarded)."""
    return subprocess.Popen(
        argv,
        env=env,
        cwd=cwd,
        stdin=stdin,
        stdout=stdout if stdout is not None else subprocess.DEVNULL,
        stderr=stderr if stderr is not None else subprocess.DEVNULL,
        pass_fds=pass_fds,
        preexec_fn=die_with_parent,
    )


def stop(process, timeout=5):
    """Ends one process we started: SIGTERM, then SIGKILL if it lingers."""
    if process.poll() is not None:
        return process.returncode
    process.terminate()
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait(timeout)


def is_alive(pid):
    """True while pid names a process that has not ended (a zombie counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
            state = stat.read().rpartition(")")[2].split()[0]
    except FileNotFoundError:
        return False
    return state not in ("Z", "X")


def children_of(pid):
    """The pids whose parent is pid, with their command lines."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                fields = stat.read().rpartition(")")[2].split()
            if int(fields[1]) != pid:
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                argv = [part.decode(errors="replace") for part in cmdline.read().split(b"\0") if part]
        except (FileNotFoundError, ProcessLookupError, IndexError):
            continue
        found.append((int(entry), argv))
    return found


def started_at(pid):
    """When pid started, in seconds on the boot-time clock (time.CLOCK_BOOTTIME)."""
    with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
        ticks = int(stat.read().rpartition(")")[2].split()[19])
    return ticks / os.sysconf("SC_CLK_TCK")


def ended_children(pid, name):
    """Children of pid named `name` (the kernel's short command name) that have ended and not
    been waited for (zombies), with their exit statuses: the app never waits for an agent it
    started, so one that ended on its own stays listed until the app ends."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                text = stat.read()
        except (FileNotFoundError, ProcessLookupError):
            continue
        command = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rpartition(")")[2].split()
        # fields[0] is the state (field 3 of stat), fields[49] the exit code (field 52), in
        # waitpid's form.
        if int(fields[1]) == pid and command == name and fields[0] == "Z":
            found.append((int(entry), int(fields[49]) >> 8))
    return found
