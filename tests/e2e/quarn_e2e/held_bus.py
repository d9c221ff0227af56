"""A session bus slow to give its first answer, as at a login under load: a relay on a socket of its
own in front of a real dbus-daemon that passes everything a client says on at once and holds
everything the bus says until `hold` seconds after the first client connected; from then on both
ways flow as they come. (The bus's side of the authentication is held too, so a client sees
nothing at all from it until then.)"""
import os
import socket
import threading
import time

CHUNK = 65536


class HeldBus:
    def __init__(self, folder, name, bus_path, hold):
        self.path = os.path.join(folder, name)
        self.address = f"unix:path={self.path}"
        self.bus_path = bus_path
        self.hold = hold
        self.first_connect = None  # monotonic time of the first client
        self.first_answer = None  # monotonic time the held bytes were let through
        self.lock = threading.Lock()
        self.released = threading.Event()
        self.closed = False
        self.sockets = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(64)
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                if self.first_connect is None:
                    self.first_connect = time.monotonic()
                    threading.Timer(self.hold, self.release).start()
            bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                bus.connect(self.bus_path)
            except OSError:
                client.close()
                continue
            self.sockets += [client, bus]
            threading.Thread(target=self.pump, args=(client, bus, False), daemon=True).start()
            threading.Thread(target=self.pump, args=(bus, client, True), daemon=True).start()

    def release(self):
        self.first_answer = time.monotonic()
        self.released.set()

    def pump(self, source, sink, held):
        try:
            if held:
                self.released.wait()
            while True:
                data = source.recv(CHUNK)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.closed = True
        self.released.set()
        self.listener.close()
        for end in self.sockets:
            try:
                end.close()
            except OSError:
                pass
