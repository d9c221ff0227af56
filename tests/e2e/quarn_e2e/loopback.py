"""Plumbing of the scenario's own servers on 127.0.0.1: pointing the agent's descriptor at one,
and handing each accepted connection to a thread of its own."""
import json
import os
import threading


def point_descriptor(descriptor_path, port):
    """Rewrites the descriptor to name `port`, atomically, keeping everything else but the agent's
    local socket, which the app would otherwise use instead of the port."""
    with open(descriptor_path, encoding="utf-8") as file:
        descriptor = json.load(file)
    descriptor["port"] = port
    descriptor.pop("socket", None)
    with open(descriptor_path + ".tmp", "w", encoding="utf-8") as file:
        json.dump(descriptor, file)
    os.chmod(descriptor_path + ".tmp", 0o600)
    os.replace(descriptor_path + ".tmp", descriptor_path)


def serve_each(server, handle):
    """Calls handle(connection) on a daemon thread for every connection, until the server closes."""
    def accept():
        while True:
            try:
                client, _ = server.accept()
            except OSError:
                return  # closed
            threading.Thread(target=handle, args=(client,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
