"""A slow link in front of an agent: a loopback relay that the descriptor is pointed at.

While it holds, each status query (GET) that arrives is answered whole and then followed by one
space every half second instead of the close. The app accepts white space after the record, and
no wait for the next byte comes near its 3 s limit, so the exchange simply lasts until the
scenario releases it: the app's view of the agent stays as it was, for as long as a person needs
to look at it. Access changes (POST) always pass at once, and the first `hold_after` connections
(the start-up probe) are never held."""
import json
import os
import socket
import threading
import time

TRICKLE_SECONDS = 0.5


class SlowLink:
    def __init__(self, upstream_port, *, hold_after=0, holding=False):
        self.upstream_port = upstream_port
        self.hold_after = hold_after
        self.connections = 0
        self.held = 0  # status queries held so far
        self.log = []  # (connection number, request line, held), for failure messages
        self._holding = threading.Event()
        if holding:
            self._holding.set()
        self._lock = threading.Lock()
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def hold(self):
        self._holding.set()

    def release(self):
        self._holding.clear()

    def close(self):
        self.release()
        self.server.close()

    def point_descriptor_here(self, descriptor_path):
        """Rewrites the agent's descriptor to name this relay's port, atomically. The agent's local
        socket goes from it: the app would otherwise go there, past the relay."""
        with open(descriptor_path, encoding="utf-8") as file:
            descriptor = json.load(file)
        descriptor["port"] = self.port
        descriptor.pop("socket", None)
        with open(descriptor_path + ".tmp", "w", encoding="utf-8") as file:
            json.dump(descriptor, file)
        os.chmod(descriptor_path + ".tmp", 0o600)
        os.replace(descriptor_path + ".tmp", descriptor_path)

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return  # closed
            with self._lock:
                self.connections += 1
                number = self.connections
            threading.Thread(target=self._relay, args=(client, number), daemon=True).start()

    def _relay(self, client, number):
        try:
            with client, socket.create_connection(("127.0.0.1", self.upstream_port), timeout=10) as upstream:
                first = client.recv(65536)
                held = first.startswith(b"GET ") and number > self.hold_after and self._holding.is_set()
                with self._lock:
                    self.held += held
                    self.log.append((number, first.split(b"\r\n", 1)[0].decode("latin1"), held))
                # Like any reverse proxy, name the agent's own address: it checks the Host header.
                upstream.sendall(first.replace(f"Host: 127.0.0.1:{self.port}\r\n".encode(),
                                               f"Host: 127.0.0.1:{self.upstream_port}\r\n".encode(), 1))
                threading.Thread(target=_copy, args=(client, upstream), daemon=True).start()
                _copy(upstream, client)  # the whole answer, until the agent closes
                while held and self._holding.is_set():
                    time.sleep(TRICKLE_SECONDS)
                    client.sendall(b" ")
                # Close now, not when the copying thread's recv returns: the app reads until then.
                client.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # the app or the agent went away


def _copy(source, target):
    try:
        while chunk := source.recv(65536):
            target.sendall(chunk)
    except OSError:
        pass
