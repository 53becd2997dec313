"""A stand-in for the launcher's UI client view, for tests."""

import json
import socket
import time


class ViewStub:
    def __init__(self, address, timeout=5.0, chunk_bytes=65536, read_delay=0.0):
        self.chunk_bytes = chunk_bytes
        self.read_delay = read_delay  # seconds before each read, to play a slow view
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(address)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        self.sock.settimeout(timeout)
        self.buffer = b""

    def send(self, message):
        line = message if isinstance(message, bytes) else json.dumps(message).encode()
        self.sock.sendall(line + b"\n")

    def receive(self):
        while b"\n" not in self.buffer:
            if self.read_delay:
                time.sleep(self.read_delay)
            data = self.sock.recv(self.chunk_bytes)
            if not data:
                raise EOFError("the server closed the connection")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def event(self, control_id, name, value=None):
        message = {"type": "event", "id": control_id, "event": name}
        if value is not None:
            message["value"] = value
        self.send(message)

    def close(self):
        self.sock.close()


def find(tree, control_id):
    """The control with this id in a JSON control tree, or None."""
    if tree.get("id") == control_id:
        return tree
    for child in tree.get("children", []):
        found = find(child, control_id)
        if found is not None:
            return found
    return None
