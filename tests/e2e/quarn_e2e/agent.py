"""The development agent from the outside: its switches (the control file in the Quarn folder,
re-read per request), its journal of requests and "stdin-eof", its descriptor, and agents that
the scenario starts itself."""
import json
import os
import signal
import socket
import subprocess

from . import processes
from .waiting import wait_until

CONTROL_FILE = "dev-agent.json"
DESCRIPTOR = "local-control.json"
PAUSE = 'POST /v1/access {"enabled":false}'
ALLOW = 'POST /v1/access {"enabled":true}'
STATUS = "GET /v1/status"
STDIN_EOF = "stdin-eof"


class AgentWorld:
    """The Quarn folder and journal that every agent of the scenario shares."""

    def __init__(self, quarn_home, journal, stage, logs):
        self.quarn_home = quarn_home
        self.journal = journal
        self.stage = stage
        self.logs = logs
        self.started = []

    def environment(self):
        """Variables that an agent reads; the app passes them on to the agent it starts."""
        return {"QUARN_DEV_AGENT_JOURNAL": self.journal}

    def set_switches(self, **switches):
        """Replaces the control file atomically, so the agent never reads half of it. The agent
        ignores a control file that group or others may write, whatever the umask."""
        os.makedirs(self.quarn_home, mode=0o700, exist_ok=True)
        path = os.path.join(self.quarn_home, CONTROL_FILE)
        flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW
        with open(os.open(path + ".tmp", flags, 0o600), "w", encoding="utf-8") as file:
            os.fchmod(file.fileno(), 0o600)
            json.dump(switches, file)
        os.replace(path + ".tmp", path)

    def journal_lines(self):
        return journal_lines(self.journal)

    def descriptor(self):
        with open(os.path.join(self.quarn_home, DESCRIPTOR), encoding="utf-8") as file:
            return json.load(file)

    def descriptor_exists(self):
        return os.path.lexists(os.path.join(self.quarn_home, DESCRIPTOR))

    def serving_pid(self):
        """The pid of the agent that published the current descriptor."""
        return self.descriptor()["pid"]

    def query_status(self, descriptor=None):
        """Asks the serving agent (or the one that published `descriptor`) for its status record,
        as any local client may."""
        return self._exchange("GET", "/v1/status", "", descriptor)

    def change_access(self, enabled, descriptor=None):
        """Allows or pauses access on the serving agent (or the one that published `descriptor`),
        as any local client with the token may."""
        return self._exchange("POST", "/v1/access", json.dumps({"enabled": enabled}, separators=(",", ":")),
                              descriptor)

    def _exchange(self, method, target, body, descriptor=None):
        descriptor = descriptor or self.descriptor()
        request = (f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1:{descriptor['port']}\r\n"
                   f"Authorization: Bearer {descriptor['token']}\r\n"
                   + ("Content-Type: application/json\r\n" if body else "")
                   + f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}")
        with socket.create_connection(("127.0.0.1", descriptor["port"]), timeout=5) as connection:
            connection.sendall(request.encode("ascii"))
            answer = b""
            while chunk := connection.recv(65536):
                answer += chunk
        head, _, body = answer.decode("utf-8").partition("\r\n\r\n")
        if not head.startswith("HTTP/1.1 200 "):
            raise RuntimeError(f"the agent refused: {head.splitlines()[0]!r}")
        return json.loads(body)

    def start(self, env):
        """Starts a development agent of our own, as someone else would have, and waits until it
        has published its descriptor. Its standard input is a pipe we hold: it ends with us.
        It journals to the path in env, the scenario's journal unless env names another."""
        entry = os.path.join(self.stage, "lib", "quarn-control", "agent", "dist", "cli.js")
        index = len(self.started)
        with open(os.path.join(self.logs, f"own-agent-{index}.log"), "wb") as log:
            agent = processes.spawn(["/usr/bin/node", entry, "serve", "--parent-pipe"], env=env,
                                    stdin=subprocess.PIPE, stderr=log)
        self.started.append(agent)
        wait_until(self.serving_pid, lambda pid: pid == agent.pid, 15, "our agent's descriptor")
        return agent

    def signal_serving_agent(self, signum):
        """Stops whichever agent serves now: SIGTERM lets it remove its descriptor, SIGKILL
        leaves a stale one behind."""
        pid = self.serving_pid()
        os.kill(pid, signum)
        wait_until(lambda: processes.is_alive(pid), lambda alive: not alive, 10, f"agent {pid} to end")
        return pid

    def stop_all(self):
        for agent in self.started:
            if agent.stdin is not None:
                agent.stdin.close()
            processes.stop(agent)
        self.started.clear()


def journal_lines(path):
    """The lines of an agent's journal; none before the agent has made it."""
    try:
        with open(path, encoding="utf-8") as file:
            return file.read().splitlines()
    except FileNotFoundError:
        return []


SIGTERM = signal.SIGTERM
SIGKILL = signal.SIGKILL
