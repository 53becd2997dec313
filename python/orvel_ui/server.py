"""The program's UI server: one page per connected view, events to handlers."""

import collections
import os
import select
import selectors
import socket
import stat
import sys
import threading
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
    """The page of one connected view.

    show(), update(), find(), call_soon() and run_thread() may be called from
    any thread; each message goes out whole. Handlers and functions given to
    call_soon() run on the thread that runs serve().
    """

    def __init__(self, send, on_quit, schedule):
        self._send = send
        self._on_quit = on_quit
        self._schedule = schedule
        self._controls = {}
        self._next_id = 0
        self._lock = threading.RLock()  # the ids and props of the shown controls
        self.title = None

    def show(self, root, title=None):
        """Shows a whole new control tree, replacing what the view shows."""
        with self._lock:
            self._controls.clear()
            self._register(root)
            if title is not None:
                self.title = title
            self._send(protocol.page(root.to_json(), self.title))

    def update(self, control, **props):
        """Changes properties of a shown control (the object or its id).
        Giving `children` replaces a column's or row's children."""
        with self._lock:
            if isinstance(control, str):
                control_id, control = control, self._controls.get(control)
            else:
                control_id = control.id
                if control_id is None or self._controls.get(control_id) is not control:
                    raise ValueError(f"{control!r} is not on this page or has no id")
            if control is not None:
                control.check_properties(props)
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
        with self._lock:
            return self._controls.get(control_id)

    def call_soon(self, function, *args):
        """Runs function(*args) on the serving thread, between events: the
        way for a worker thread to hand work back to the page."""
        self._schedule(function, *args)

    def run_thread(self, function, *args):
        """Runs function(*args) on a new background thread and returns the
        thread. An exception in it is printed to standard error."""
        thread = threading.Thread(target=_call, args=(function, *args), daemon=True)
        thread.start()
        return thread

    def quit(self):
        """Ends serve() once the current handler returns. May be called
        from any thread."""
        self._on_quit()

    def _register(self, control):
        if control.id is None and control.events:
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
        with self._lock:
            control = self._controls.get(message["id"])
            if control is None:
                return  # an event from a control replaced in the meantime
            value = message.get("value")
            if message["event"] == "change" and "value" in control.properties:
                control.props["value"] = value  # keep our copy as the user left it
        handler = control.handlers.get(message["event"])
        if handler is not None:
            handler(Event(self, control, message["event"], value))


class _Connection:
    def __init__(self, sock, on_quit, schedule):
        self.sock = sock
        self.reader = protocol.LineReader()
        self.page = Page(self.send, on_quit, schedule)
        self.open = True
        # Pages may be updated from several threads: one line at a time.
        self._send_lock = threading.Lock()

    def send(self, message):
        line = protocol.encode(message)
        with self._send_lock:
            if not self.open:
                return
            try:
                self.sock.sendall(line, _SEND_FLAGS)
            except OSError:
                self.open = False  # the read side notices and ends the connection


    def close(self):
        self.open = False
        try:
            self.sock.shutdown(socket.SHUT_RDWR)  # wakes a worker blocked in send
        except OSError:
            pass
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
    first page; on_disconnect(page) when that view goes. One view is served
    at a time: another that connects meanwhile is told so and closed.
    `address` defaults to ORVEL_SERVER_UDS_PATH; a socket path, or
    "tcp://host:port" during development.
    """
    address = address or os.environ.get("ORVEL_SERVER_UDS_PATH")
    if not address:
        raise RuntimeError("no UI address: ORVEL_SERVER_UDS_PATH is not set")
    quitting = threading.Event()
    calls = collections.deque()  # (function, args) from call_soon, run on this thread
    waker, wake_up = socket.socketpair()
    waker.setblocking(False)
    wake_up.setblocking(False)

    def schedule(function, *args):
        if quitting.is_set():
            return
        calls.append((function, args))
        try:
            wake_up.send(b"!")
        except (BlockingIOError, OSError):
            pass  # already awake, or serve() has ended

    def quit():
        quitting.set()
        try:
            wake_up.send(b"!")
        except (BlockingIOError, OSError):
            pass

    listener = _listen(address)
    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    selector.register(waker, selectors.EVENT_READ)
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

    def accept():
        nonlocal current
        sock, _ = listener.accept()
        if hasattr(socket, "SO_NOSIGPIPE"):  # where MSG_NOSIGNAL is missing
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_NOSIGPIPE, 1)
        # The current view may have gone with its end not read yet: read
        # what it sent first, so that a view that reconnects is not refused.
        while current is not None and _readable(current.sock):
            receive(current)
        if current is not None:
            _refuse(sock)
            return
        current = _Connection(sock, quit, schedule)
        selector.register(sock, selectors.EVENT_READ, current)
        current.send(protocol.hello())
        _call(on_connect, current.page)

    def receive(connection):
        try:
            data = connection.sock.recv(_RECEIVE_BYTES) if connection.open else b""
        except OSError:
            data = b""
        if not data:
            drop(connection)
            return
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
            if quitting.is_set():
                break
        if not connection.open and connection is current:
            drop(connection)

    try:
        while not quitting.is_set():
            timeout = None
            if current is None and alone_since is not None and reconnect_grace is not None:
                timeout = alone_since + reconnect_grace - time.monotonic()
                if timeout <= 0:
                    break
            for key, _ in selector.select(timeout):
                if quitting.is_set():
                    break
                if key.fileobj is listener:
                    accept()
                elif key.fileobj is waker:
                    _drain(waker)
                    while calls and not quitting.is_set():
                        function, args = calls.popleft()
                        _call(function, *args)
                elif key.data is current:
                    receive(current)
    finally:
        quitting.set()
        if current is not None:
            current.close()
        selector.close()
        listener.close()
        waker.close()
        wake_up.close()
        if not address.startswith("tcp://"):
            try:
                os.unlink(address)
            except OSError:
                pass


def _refuse(sock):
    # Two views on one page would take the connection from each other: the
    # second is told why, and does not try again.
    try:
        sock.settimeout(1)
        sock.sendall(protocol.encode(protocol.busy()), _SEND_FLAGS)
    except OSError:
        pass
    finally:
        sock.close()


def _readable(sock):
    poller = select.poll()
    poller.register(sock, select.POLLIN)
    return bool(poller.poll(0))


def _drain(sock):
    try:
        while sock.recv(4096):
            pass
    except (BlockingIOError, OSError):
        pass
