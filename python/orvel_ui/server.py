"""The program's UI server: one page per connected view, events to handlers."""

import os
import selectors
import socket
import stat
import sys
import time
import traceback

from . import protocol

# Sending to a view that has gone must not raise SIGPIPE: inside the launcher
# the interpreter shares the launcher's process and its signal handling.
_SEND_FLAGS = getattr(socket, "MSG_NOSIGNAL", 0)
_RECEIVE_BYTES = 65536


class Event:
    """What the user did: `name` ("click", "change", "submit") on `control`,
    with `value` (the text of a field, the state of a check box, or None)."""

    def __init__(self, page, control, name, value):
        self.page = page
        self.control = control
        self.name = name
        self.value = value

    def __repr__(self):
        return f"Event({self.name!r}, id={self.control.id!r}, value={self.value!r})"


class Page:
    """The page of one connected view."""

    def __init__(self, send, on_quit):
        self._send = send
        self._on_quit = on_quit
        self._controls = {}
        self._next_id = 0
        self.title = None

    def show(self, root, title=None):
        """Shows a whole new control tree, replacing what the view shows."""
        self._controls.clear()
        self._register(root)
        if title is not None:
            self.title = title
        self._send(protocol.page(root.to_json(), self.title))

    def update(self, control, **props):
        """Changes properties of a shown control (the object or its id).
        Giving `children` replaces a column's or row's children."""
        if isinstance(control, str):
            control_id, control = control, self._controls.get(control)
        else:
            control_id = control.id
            if control_id is None or self._controls.get(control_id) is not control:
                raise ValueError(f"{control!r} is not on this page or has no id")
        if "children" in props:
            props["children"] = list(props["children"])
            for old in control.children if control else ():
                self._unregister(old)
            for new in props["children"]:
                self._register(new)
        if control is not None:
            control.props.update(props)
        wire = {key: [child.to_json() for child in value] if key == "children" else value
                for key, value in props.items()}
        self._send(protocol.update(control_id, wire))

    def find(self, control_id):
        """The shown control with this id, or None."""
        return self._controls.get(control_id)

    def quit(self):
        """Ends serve() once the current handler returns."""
        self._on_quit()

    def _register(self, control):
        if control.id is None and control.handlers:
            self._next_id += 1
            control.id = f"_{self._next_id}"
        if control.id is not None:
            self._controls[control.id] = control
        for child in control.children:
            self._register(child)

    def _unregister(self, control):
        if control.id is not None and self._controls.get(control.id) is control:
            del self._controls[control.id]
        for child in control.children:
            self._unregister(child)

    def _dispatch(self, message):
        control = self._controls.get(message["id"])
        if control is None:
            return  # an event from a control replaced in the meantime
        value = message.get("value")
        if message["event"] == "change" and control.type in ("textfield", "checkbox"):
            control.props["value"] = value  # keep our copy as the user left it
        handler = control.handlers.get(message["event"])
        if handler is not None:
            handler(Event(self, control, message["event"], value))


class _Connection:
    def __init__(self, sock, on_quit):
        self.sock = sock
        self.reader = protocol.LineReader()
        self.page = Page(self.send, on_quit)
        self.open = True

    def send(self, message):
        if not self.open:
            return
        try:
            self.sock.sendall(protocol.encode(message), _SEND_FLAGS)
        except OSError:
            self.open = False  # the read side notices and ends the connection

    def close(self):
        self.open = False
        self.sock.close()


def _listen(address):
    if address.startswith("tcp://"):
        host, _, port = address[len("tcp://"):].rpartition(":")
        listener = socket.create_server((host.strip("[]") or "127.0.0.1", int(port)))
    else:
        try:
            if stat.S_ISSOCK(os.stat(address).st_mode):
                os.unlink(address)  # left over from an earlier run
        except FileNotFoundError:
            pass
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(address)
        listener.listen()
    return listener


def _report(text):
    print(f"orvel_ui: {text}", file=sys.stderr)


def _call(handler, *args):
    # A fault in one handler is logged (to the console log inside the
    # launcher) and the page stays usable.
    try:
        handler(*args)
    except Exception:
        traceback.print_exc()


def serve(on_connect, address=None, *, on_disconnect=None, reconnect_grace=None):
    """Serves the user interface until a handler calls page.quit(), or until
    the view has gone for good: no view came back within `reconnect_grace`
    seconds of the last one leaving (None: wait for ever). Then it returns.
    Before the first view connects it waits for ever.

    on_connect(page) is called for each view that connects and shows its
    first page; on_disconnect(page) when that view goes. A newer view takes
    over from an older one. `address` defaults to ORVEL_SERVER_UDS_PATH; a
    socket path, or "tcp://host:port" during development.
    """
    address = address or os.environ.get("ORVEL_SERVER_UDS_PATH")
    if not address:
        raise RuntimeError("no UI address: ORVEL_SERVER_UDS_PATH is not set")
    quitting = []
    listener = _listen(address)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    current = None
    alone_since = None  # when the last view left

    def drop(connection):
        nonlocal current, alone_since
        selector.unregister(connection.sock)
        connection.close()
        if current is connection:
            current, alone_since = None, time.monotonic()
        if on_disconnect is not None:
            _call(on_disconnect, connection.page)

    try:
        while not quitting:
            timeout = None
            if current is None and alone_since is not None and reconnect_grace is not None:
                timeout = alone_since + reconnect_grace - time.monotonic()
                if timeout <= 0:
                    break
            for key, _ in selector.select(timeout):
                if key.fileobj is listener:
                    sock, _ = listener.accept()
                    if hasattr(socket, "SO_NOSIGPIPE"):  # where MSG_NOSIGNAL is missing
                        sock.setsockopt(socket.SOL_SOCKET, socket.SO_NOSIGPIPE, 1)
                    if current is not None:
                        drop(current)
                    current = _Connection(sock, lambda: quitting.append(True))
                    selector.register(sock, selectors.EVENT_READ, current)
                    current.send(protocol.hello())
                    _call(on_connect, current.page)
                    continue
                connection = key.data
                if connection is not current:
                    continue
                try:
                    data = connection.sock.recv(_RECEIVE_BYTES) if connection.open else b""
                except OSError:
                    data = b""
                if not data:
                    drop(connection)
                    continue
                for line in connection.reader.feed(data):
                    try:
                        message = protocol.decode(line)
                    except protocol.ProtocolError as error:
                        _report(str(error))
                        continue
                    if message["type"] == "hello":
                        if message["version"] != protocol.PROTOCOL_VERSION:
                            _report(f"the view speaks protocol version {message['version']}, "
                                    f"this module {protocol.PROTOCOL_VERSION}")
                    else:
                        _call(connection.page._dispatch, message)
                    if quitting:
                        break
                if not connection.open and connection is current:
                    drop(connection)
    finally:
        if current is not None:
            current.close()
        selector.close()
        listener.close()
        if not address.startswith("tcp://"):
            try:
                os.unlink(address)
            except OSError:
                pass
