"""A program that listens on the accessibility bus as a screen reader does, for focus changes:
started with the file to write, it registers its listener with the registry, writes "ready",
then one line per object of `quarn-control` that gains the focus (its role's number, a tab and
its name), until it is
stopped. FocusListener runs it in a process of its own, as a screen reader is one."""
import os
import subprocess
import sys

HERE = os.path.realpath(__file__)
SYSTEM_PYTHON = "/usr/bin/python3"
PROGRAM = "quarn-control"
READY = "ready"


class FocusListener:
    """One run of this program; `focused()` is what it has heard so far."""

    def __init__(self, env, path, log):
        from . import processes
        from .waiting import wait_until

        self.path = path
        self._processes = processes
        with open(log, "wb") as errors:
            self.process = processes.spawn([SYSTEM_PYTHON, HERE, path], env=env, stderr=errors)
        wait_until(self._lines, lambda lines: lines[:1] == [READY], 30, "the listener to register")

    def _lines(self):
        try:
            with open(self.path, encoding="utf-8") as file:
                return file.read().splitlines()
        except FileNotFoundError:
            return []

    def focused(self):
        """(Atspi.Role, name) of each object heard gaining the focus, in order."""
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        heard = []
        for line in self._lines()[1:]:
            role, _, name = line.partition("\t")
            heard.append((Atspi.Role(int(role)), name))
        return heard

    def stop(self):
        self._processes.stop(self.process)


def listen(path):
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    out = open(path, "w", encoding="utf-8", buffering=1)

    def heard(event):
        try:
            if event.detail1 != 1 or event.source.get_application().get_name() != PROGRAM:
                return
            out.write(f"{int(event.source.get_role())}\t{event.source.get_name()}\n")
        except Exception:  # noqa: BLE001 - an object that went meanwhile
            pass

    listener = Atspi.EventListener.new(heard)
    listener.register("object:state-changed:focused")
    out.write(f"{READY}\n")
    Atspi.event_main()


if __name__ == "__main__":
    listen(sys.argv[1])
