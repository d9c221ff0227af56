"""A local control port that accepts connections, reads what comes and never answers: an agent
that hangs (or, on a Unix socket path, a session bus that hangs). Each connection is noted with
the moment it was accepted (on the boot-time clock, the one /proc gives process start times in)
and its request line."""
import socket
import threading
import time

from .loopback import serve_each


class SilentListener:
    def __init__(self, path=None):
        """On 127.0.0.1 (its port in `port`), or on the Unix socket `path`."""
        if path is None:
            self.server = socket.create_server(("127.0.0.1", 0))
            self.port = self.server.getsockname()[1]
        else:
            self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.server.bind(path)
            self.server.listen()
        self.accepted = []  # (boot-time seconds, request line)
        self._held = []
        self._lock = threading.Lock()
        serve_each(self.server, self._hold)

    def connections(self):
        with self._lock:
            return list(self.accepted)

    def close(self):
        self.server.close()
        with self._lock:
            for connection in self._held:
                connection.close()

    def _hold(self, client):
        accepted_at = time.clock_gettime(time.CLOCK_BOOTTIME)
        line = b""
        try:
            while b"\r\n" not in line:
                chunk = client.recv(4096)
                if not chunk:
                    break
                line += chunk
        except OSError:
            pass
        with self._lock:
            self._held.append(client)  # kept open, never answered
            self.accepted.append((accepted_at, line.split(b"\r\n", 1)[0].decode("latin1")))
