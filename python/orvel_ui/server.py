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
from .controls import Table

# Sending to a view that has gone must not raise SIGPIPE: inside the launcher
# the interpreter shares the launcher's process and its signal handling.
_SEND_FLAGS = getattr(socket, "MSG_NOSIGNAL", 0)
_RECEIVE_BYTES = 65536
# Rows of a table per message: the view shows the first of them while the
# rest are on their way, and no one line grows large.
ROWS_PER_MESSAGE = 5000


class Event:
    """What the user did: `name` ("click", "change", "submit", ...) on
    `control` (None for menus, shortcuts, dialogs and the window), with
    `value` (the text of a field, the state of a check box, a dialog's
    answer, or None)."""

    def __init__(self, page, control, name, value):
        self.page = page
        self.control = control
        self.name = name
        self.value = value

    def __repr__(self):
        control_id = self.control.id if self.control is not None else None
        return f"Event({self.name!r}, id={control_id!r}, value={self.value!r})"


# The property an event's value is kept in, on the control that sent it.
_KEPT_BY_EVENT = {"change": "value", "select": "selected", "sort": "sort", "layout": "layout"}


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
        self._window_handlers = {}  # menu items and shortcuts by id
        self._answers = {}  # dialogs waiting for an answer, by id
        self._on_close = None
        self._next_id = 0
        self._lock = threading.RLock()  # the ids and props of the shown controls
        self.title = None
        self.theme = None  # "light" or "dark", once the view has said
        self.on_theme = None  # called with an Event whose value is the new theme

    def show(self, root, title=None):
        """Shows a whole new control tree, replacing what the view shows."""
        with self._lock:
            self._controls.clear()
            self._register(root)
            if title is not None:
                self.title = title
            later = []
            message = _rows_deferred(root.to_json(), later)
            self._send(protocol.page(message, self.title))
            self._send_rows(later)

    def update(self, control, **props):
        """Changes properties of a shown control (the object or its id).
        Giving `children` replaces a column's or row's children."""
        with self._lock:
            if isinstance(control, str):
                control_id, control = control, self._controls.get(control)
            else:
                control_id = control.id
                if self._controls.get(control_id) is not control:
                    self._fail(ValueError(f"{control!r} is not on this page"))
            if control is not None:
                try:
                    control.check_properties(props)
                except TypeError as error:
                    self._fail(error)
            if "children" in props:
                props["children"] = list(props["children"])
                for old in control.children if control else ():
                    self._unregister(old)
                for new in props["children"]:
                    self._register(new)
            if control is not None:
                control.props.update(props)
            later = []
            wire = {key: [_rows_deferred(child.to_json(), later) for child in value]
                    if key == "children" else value for key, value in props.items()}
            if isinstance(control, Table):
                for key in ("rows", "upsert_rows"):
                    if key in wire and isinstance(wire[key], (list, tuple)):
                        columns = props.get("columns", control.props.get("columns", ()))
                        later.append((control_id, columns, wire[key], ROWS_PER_MESSAGE))
                        wire[key] = Table.wire_rows(wire[key][:ROWS_PER_MESSAGE], columns)
            self._send(protocol.update(control_id, wire))
            self._send_rows(later)

    def focus(self, control):
        """Gives a shown control (the object or its id) the keyboard focus."""
        with self._lock:
            control = self._shown(control)
            self._send(protocol.update(control.id, {"focus": True}))

    def set_error(self, control, message):
        """Marks a form field's value as wrong with a message shown on it;
        an empty message or None clears the mark."""
        self.update(control, error=message or None)

    def find(self, control_id):
        """The shown control with this id, or None."""
        with self._lock:
            return self._controls.get(control_id)

    # Tables: rows changed by key, without resending the table.

    def set_rows(self, table, rows):
        """Replaces all rows of a shown table."""
        self.update(table, rows=list(rows))

    def upsert_rows(self, table, rows):
        """Changes the rows whose keys the table has and adds the others."""
        rows = list(rows)
        with self._lock:
            table = self._shown(table)
            kept = table.props.setdefault("rows", [])
            where = {row["key"]: index for index, row in enumerate(kept)}
            for row in rows:
                if row["key"] in where:
                    kept[where[row["key"]]] = row
                else:
                    where[row["key"]] = len(kept)
                    kept.append(row)
            self._send_rows([(table.id, table.props.get("columns", ()), rows, 0)])

    def filter_table(self, table, text=None, *, columns=None, where=None):
        """Shows only the rows of a shown table whose texts hold every word
        of `text` (in `columns`, or any column) and that meet every condition
        in `where`: dicts of "column", "op" ("=", "!=", "<", "<=", ">", ">=",
        "contains") and "value". The view filters; with no text and no
        conditions it shows all rows. Of several filters sent while the view
        is busy only the newest is applied; the table's on_filter then gets
        {"shown", "total"}."""
        query = {key: value for key, value in (("text", text), ("columns", columns),
                                               ("where", where)) if value}
        self.update(table, filter=query or None)

    def scroll_to(self, table, key):
        """Scrolls a shown table until the row with this key is in sight."""
        with self._lock:
            table = self._shown(table)
            self._send(protocol.update(table.id, {"scroll_to": key}))

    def remove_rows(self, table, keys):
        """Removes the rows with these keys."""
        keys = list(keys)
        with self._lock:
            table = self._shown(table)
            gone = set(keys)
            table.props["rows"] = [row for row in table.props.get("rows", [])
                                   if row["key"] not in gone]
            self._send(protocol.update(table.id, {"remove_rows": keys}))

    # The window around the page.

    def window(self, *, title=None, width=None, height=None, min_width=None, min_height=None,
               icon=None, menu=None, shortcuts=None):
        """Sets the window's title, size (px), minimum size, icon (a file in
        the assets folder), menu bar (Menu objects) and shortcuts (Shortcut
        objects). What is not given stays as it is. Ctrl+Q closes the window
        unless a menu item or shortcut takes it."""
        props = {key: value for key, value in (
            ("title", title), ("width", width), ("height", height), ("min_width", min_width),
            ("min_height", min_height), ("icon", icon)) if value is not None}
        with self._lock:
            if menu is not None or shortcuts is not None:
                self._window_handlers.clear()
                props["menu"] = [self._menu_json(each) for each in menu or ()]
                props["shortcuts"] = [self._shortcut_json(each) for each in shortcuts or ()]
            if title is not None:
                self.title = title
            self._send(protocol.window(props))

    @property
    def on_close(self):
        """Called with an Event when the user closes the window. Return False
        to keep it open (for example to ask first, then call close_window());
        a handler that takes longer than 5 seconds is not waited for."""
        return self._on_close

    @on_close.setter
    def on_close(self, handler):
        self._on_close = handler
        self._send(protocol.window({"confirm_close": handler is not None}))

    def close_window(self):
        """Closes the window, which ends the launcher."""
        self._send(protocol.close(True))

    # Dialogs. Each returns at once; on_answer(event) gets the answer later
    # as event.value.

    def message(self, text, *, title="", level="info", on_answer=None):
        """A message box with OK; level "info", "warning" or "error"."""
        return self._dialog("message", on_answer, title=title, text=text, level=level)

    def confirm(self, text, on_answer, *, title="", ok="OK", cancel="Cancel", destructive=False):
        """A question with two buttons; the answer is True for `ok`. With
        destructive=True, Enter chooses `cancel`."""
        return self._dialog("confirm", on_answer, title=title, text=text, ok=ok, cancel=cancel,
                            destructive=destructive)

    def open_file(self, on_answer, *, title="", folder=None, filters=None, multiple=False):
        """Asks for an existing file (a list of them with multiple=True);
        filters like ["Audio (*.wav *.mp3)"]. The answer is None on Cancel."""
        return self._dialog("open_file", on_answer, title=title, folder=folder,
                            filters=filters, multiple=multiple)

    def save_file(self, on_answer, *, title="", folder=None, name=None, filters=None):
        """Asks for a file name to save to; None on Cancel."""
        return self._dialog("save_file", on_answer, title=title, folder=folder, name=name,
                            filters=filters)

    def choose_folder(self, on_answer, *, title="", folder=None):
        """Asks for a folder; None on Cancel."""
        return self._dialog("choose_folder", on_answer, title=title, folder=folder)

    def open(self, target, *, on_answer=None):
        """Opens a file (an absolute path) or an http, https or mailto link
        with the desktop's program for it: a track in the music player, a
        page in the browser. Returns at once; on_answer(event) gets
        {"opened": True}, or {"opened": False, "error": why} when the view
        refused it (no such file, another kind of link) or nothing could
        open it. Without on_answer, a refusal is named in the window."""
        def answered(event):
            value = event.value if isinstance(event.value, dict) else {}
            if on_answer is not None:
                on_answer(event)
            elif not value.get("opened"):
                self.show_error(value.get("error") or f"{target} could not be opened.")

        with self._lock:
            request_id = self._new_id()
            self._answers[request_id] = answered
            self._send(protocol.open_target(request_id, os.fspath(target)))
            return request_id

    def call_soon(self, function, *args):
        """Runs function(*args) on the serving thread, between events: the
        way for a worker thread to hand work back to the page."""
        self._schedule(self._guarded, function, *args)

    def after(self, milliseconds, function, *args):
        """Runs function(*args) on the serving thread once `milliseconds`
        have passed, as call_soon() would then. Returns a timer whose
        cancel() stops it if it has not run yet."""
        timer = threading.Timer(milliseconds / 1000, self.call_soon, (function, *args))
        timer.daemon = True
        timer.start()
        return timer

    def run_thread(self, function, *args):
        """Runs function(*args) on a new background thread and returns the
        thread. An exception in it is printed to standard error (the console
        log inside the launcher) and named in the window."""
        thread = threading.Thread(target=self._guarded, args=(function, *args), daemon=True)
        thread.start()
        return thread

    def quit(self):
        """Ends serve() once the current handler returns. May be called
        from any thread."""
        self._on_quit()

    def show_error(self, text):
        """Names a fault in the window's error strip, which the user may
        dismiss; the page stays usable."""
        self._send(protocol.error(str(text)))

    def _fail(self, error):
        # Named in the window at once, whichever thread called: a worker
        # that lets it escape would otherwise die without a trace on screen.
        error._orvel_shown = True
        self.show_error(f"{type(error).__name__}: {error}")
        raise error

    def _guarded(self, handler, *args):
        # A fault in one handler is logged (to the console log inside the
        # launcher), named in the window, and the page stays usable.
        try:
            handler(*args)
        except Exception as error:
            traceback.print_exc()
            if not getattr(error, "_orvel_shown", False):
                self.show_error(f"{type(error).__name__}: {error} (traceback in the console log)")

    def _shown(self, control):
        if isinstance(control, str):
            control = self._controls.get(control)
        if control is None or self._controls.get(control.id) is not control:
            self._fail(ValueError(f"{control!r} is not on this page"))
        return control

    def _send_rows(self, batches):
        # Each table's rows from `first` on, in order, as additions; each
        # batch is put in its wire form only as it goes, so that a long
        # table is never held twice.
        for table_id, columns, rows, first in batches:
            for start in range(first, len(rows), ROWS_PER_MESSAGE):
                batch = Table.wire_rows(rows[start:start + ROWS_PER_MESSAGE], columns)
                self._send(protocol.update(table_id, {"upsert_rows": batch}))

    def _new_id(self):
        self._next_id += 1
        return f"_{self._next_id}"

    def _dialog(self, kind, on_answer, **props):
        with self._lock:
            dialog_id = self._new_id()
            if on_answer is not None:
                self._answers[dialog_id] = on_answer
            self._send(protocol.dialog(dialog_id, kind,
                                       {k: v for k, v in props.items() if v is not None}))
            return dialog_id

    def _menu_json(self, menu):
        items = []
        for item in menu.items:
            if item is None:
                items.append({"separator": True})
                continue
            item.id = item.id or self._new_id()
            if item.on_click is not None:
                self._window_handlers[item.id] = item.on_click
            entry = {"id": item.id, "text": item.text, "enabled": item.enabled}
            if item.shortcut:
                entry["shortcut"] = item.shortcut
            if item.checked is not None:
                entry["checked"] = item.checked
            items.append(entry)
        return {"title": menu.title, "items": items}

    def _shortcut_json(self, shortcut):
        shortcut.id = shortcut.id or self._new_id()
        self._window_handlers[shortcut.id] = shortcut.on_key
        return {"id": shortcut.id, "keys": shortcut.keys}

    def _register(self, control):
        self._controls[control.id] = control
        for child in control.children:
            self._register(child)

    def _unregister(self, control):
        if self._controls.get(control.id) is control:
            del self._controls[control.id]
        for child in control.children:
            self._unregister(child)

    def _dispatch(self, message):
        if message["type"] == "theme":
            self.theme = "dark" if message["dark"] else "light"
            if self.on_theme is not None:
                self.on_theme(Event(self, None, "theme", self.theme))
            return
        name, value = message["event"], message.get("value")
        with self._lock:
            control = self._controls.get(message["id"])
            answer = self._answers.pop(message["id"], None) if name == "answer" else None
            window_handler = self._window_handlers.get(message["id"])
            if control is not None:
                # Keep our copy of what the user changed.
                kept = _KEPT_BY_EVENT.get(name)
                if kept is not None and kept in control.properties:
                    control.props[kept] = value
        if answer is not None:
            answer(Event(self, None, name, value))
        elif message["id"] == "window" and name == "close":
            self._close_requested()
        elif control is not None:
            handler = control.handlers.get(name)
            if handler is not None:
                handler(Event(self, control, name, value))
        elif window_handler is not None:
            window_handler(Event(self, None, name, value))

    def _close_requested(self):
        allow = True
        try:
            if self._on_close is not None:
                allow = self._on_close(Event(self, None, "close", None)) is not False
        finally:
            self._send(protocol.close(allow))


def _rows_deferred(message, later):
    """A control's message with each table's first batch of rows in wire
    form and the others left to `later`, as (table id, columns, rows, first
    row) to send after it."""
    if message.get("type") == "table" and isinstance(message.get("rows"), (list, tuple)):
        columns = message.get("columns", ())
        later.append((message["id"], columns, message["rows"], ROWS_PER_MESSAGE))
        message["rows"] = Table.wire_rows(message["rows"][:ROWS_PER_MESSAGE], columns)
    for child in message.get("children", ()):
        _rows_deferred(child, later)
    return message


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
        # The socket file takes its mode from the socket, narrowed by the
        # umask: private before bind, so that it is never open to others.
        os.fchmod(listener.fileno(), 0o600)
        listener.bind(address)
        os.chmod(address, 0o600)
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
    server = _Server(address, on_connect, on_disconnect, reconnect_grace)
    try:
        server.run()
    finally:
        server.close()


class _Server:
    """One serve() call: the listening socket, the view being served and the
    calls handed over from other threads, all driven from one selector."""

    def __init__(self, address, on_connect, on_disconnect, reconnect_grace):
        self.address = address
        self.on_connect = on_connect
        self.on_disconnect = on_disconnect
        self.reconnect_grace = reconnect_grace
        self.quitting = threading.Event()
        self.calls = collections.deque()  # (function, args) from call_soon, run on this thread
        self.waker, self.wake_up = socket.socketpair()
        self.waker.setblocking(False)
        self.wake_up.setblocking(False)
        self.listener = _listen(address)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.listener, selectors.EVENT_READ)
        self.selector.register(self.waker, selectors.EVENT_READ)
        self.current = None
        self.alone_since = None  # when the last view left

    # Called from any thread.
    def schedule(self, function, *args):
        if self.quitting.is_set():
            return
        self.calls.append((function, args))
        self._wake()

    def quit(self):
        self.quitting.set()
        self._wake()

    def _wake(self):
        try:
            self.wake_up.send(b"!")
        except (BlockingIOError, OSError):
            pass  # already awake, or serve() has ended

    def run(self):
        while not self.quitting.is_set():
            timeout = self._grace_left()
            if timeout is not None and timeout <= 0:
                break
            for key, _ in self.selector.select(timeout):
                if self.quitting.is_set():
                    break
                if key.fileobj is self.listener:
                    self.accept()
                elif key.fileobj is self.waker:
                    self.run_calls()
                elif key.data is self.current:
                    self.read(self.current)

    def _grace_left(self):
        """Seconds left for a view to come back; None while one is served,
        before the first one, or without a grace period."""
        if self.current is not None or self.alone_since is None or self.reconnect_grace is None:
            return None
        return self.alone_since + self.reconnect_grace - time.monotonic()

    def run_calls(self):
        _drain(self.waker)
        while self.calls and not self.quitting.is_set():
            function, args = self.calls.popleft()
            _call(function, *args)

    def accept(self):
        sock, _ = self.listener.accept()
        if hasattr(socket, "SO_NOSIGPIPE"):  # where MSG_NOSIGNAL is missing
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_NOSIGPIPE, 1)
        # The current view may have gone with its end not read yet: read
        # what it sent first, so that a view that reconnects is not refused.
        while self.current is not None and _readable(self.current.sock):
            self.read(self.current)
        if self.current is not None:
            _refuse(sock)
            return
        self.current = _Connection(sock, self.quit, self.schedule)
        self.selector.register(sock, selectors.EVENT_READ, self.current)
        self.current.send(protocol.hello())
        self.current.page._guarded(self.on_connect, self.current.page)

    def read(self, connection):
        try:
            data = connection.sock.recv(_RECEIVE_BYTES) if connection.open else b""
        except OSError:
            data = b""
        if not data:
            self.drop(connection)
            return
        for line in connection.reader.feed(data):
            self.dispatch(connection, line)
            if self.quitting.is_set():
                break
        if not connection.open and connection is self.current:
            self.drop(connection)

    def dispatch(self, connection, line):
        try:
            message = protocol.decode(line)
        except protocol.ProtocolError as error:
            _report(str(error))
            return
        if message["type"] != "hello":
            connection.page._guarded(connection.page._dispatch, message)
        elif not 1 <= message["version"] <= protocol.PROTOCOL_VERSION:
            _report(f"the view speaks protocol version {message['version']}, "
                    f"this module {protocol.PROTOCOL_VERSION}")

    def drop(self, connection):
        self.selector.unregister(connection.sock)
        connection.close()
        if self.current is connection:
            self.current, self.alone_since = None, time.monotonic()
        if self.on_disconnect is not None:
            _call(self.on_disconnect, connection.page)

    def close(self):
        self.quitting.set()
        if self.current is not None:
            self.current.close()
        self.selector.close()
        self.listener.close()
        self.waker.close()
        self.wake_up.close()
        if not self.address.startswith("tcp://"):
            try:
                os.unlink(self.address)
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
