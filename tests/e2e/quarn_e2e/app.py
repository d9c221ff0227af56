"""The staged quarn-control binary, started as a person's session would start it."""
import os
import shutil
import subprocess

from . import processes

PROGRAM = "quarn-control"


def staged_binary(stage):
    return os.path.join(stage, "bin", PROGRAM)


def stage_without_agent(stage, where, keep=()):
    """A copy of the staged layout whose resource folder lacks the agent, except the paths in
    `keep` (relative to the agent folder; a value is a link target, None copies the staged file).
    The binary is copied, not linked: the app finds its resources next to its real path."""
    os.makedirs(os.path.join(where, "bin"))
    shutil.copy2(staged_binary(stage), os.path.join(where, "bin", PROGRAM))
    agent = os.path.join(where, "lib", PROGRAM, "agent")
    os.makedirs(agent)
    for relative, link_target in dict(keep).items():
        path = os.path.join(agent, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if link_target is None:
            shutil.copy2(os.path.join(stage, "lib", PROGRAM, "agent", relative), path)
        else:
            os.symlink(link_target, path)
    return where


class App:
    """One run of the app; its standard streams are kept as files for the failure report."""

    def __init__(self, stage, env, logs, name="app", wrapper=()):
        """`wrapper`: a command that execs the program given after it, in the same process (so
        the pid stays the app's)."""
        self.stdout_path = os.path.join(logs, f"{name}.stdout.txt")
        self.stderr_path = os.path.join(logs, f"{name}.stderr.txt")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = processes.spawn([*wrapper, staged_binary(stage)], env=env, cwd=env["HOME"],
                                           stdout=out, stderr=err)
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit status; raises AssertionError if the app is still running after `timeout`."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the app still runs {timeout:g} s later") from None

    def stderr_lines(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as file:
            return file.read().splitlines()

    def agent_children(self):
        """Children of the app that run the agent's entry script."""
        return [(pid, argv) for pid, argv in processes.children_of(self.pid)
                if any(arg.endswith(os.path.join("agent", "dist", "cli.js")) for arg in argv)]

    def stop(self):
        if self.running():
            self.process.kill()
            # A sanitizer build gives back a large address space as it dies: on a loaded machine
            # that took more than 10 s.
            self.process.wait(60)
