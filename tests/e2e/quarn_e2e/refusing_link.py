"""A loopback relay in front of the app's agent that lets through a set number of pauses and then
refuses the ones after, as an agent would that took the first pause and then failed: the pause
is answered "HTTP/1.1 503 Service Unavailable" by the relay itself and never reaches the agent.
Everything else, and every pause once `refusing` is cleared, passes unchanged."""
import socket
import threading

from .loopback import point_descriptor, serve_each

PAUSE_BODY = b'{"enabled":false}'
REFUSAL = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
           b"Content-Length: 2\r\nConnection: close\r\n\r\n{}")


class RefusingLink:
    def __init__(self, upstream_port, *, pauses_passed=1):
        self.upstream_port = upstream_port
        self.pauses_passed = pauses_passed
        self.refusing = threading.Event()
        self.refusing.set()
        self.pauses = 0
        self.refused = 0
        self._lock = threading.Lock()
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        serve_each(self.server, self._relay)

    def pass_everything(self):
        self.refusing.clear()

    def close(self):
        self.server.close()

    def point_descriptor_here(self, descriptor_path):
        point_descriptor(descriptor_path, self.port)

    def _relay(self, client):
        try:
            with client:
                request = _read_request(client)
                if request.startswith(b"POST ") and request.endswith(PAUSE_BODY):
                    with self._lock:
                        self.pauses += 1
                        refuse = self.refusing.is_set() and self.pauses > self.pauses_passed
                        self.refused += refuse
                    if refuse:
                        client.sendall(REFUSAL)
                        return
                with socket.create_connection(("127.0.0.1", self.upstream_port), timeout=10) as upstream:
                    # Name the upstream's own address: the agent checks the Host header.
                    upstream.sendall(request.replace(f"Host: 127.0.0.1:{self.port}\r\n".encode(),
                                                     f"Host: 127.0.0.1:{self.upstream_port}\r\n".encode(), 1))
                    while chunk := upstream.recv(65536):
                        client.sendall(chunk)
        except OSError:
            pass  # the app or the agent went away


def _read_request(connection):
    """One whole request: the head, and as much body as its Content-Length says."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = connection.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body
