"""Line framing and the messages of the UI protocol (version 2)."""

import json
from typing import Any, Dict, List, Optional

Message = Dict[str, Any]

PROTOCOL_VERSION = 2

# A view never sends lines anywhere near this long; a longer one is dropped.
MAX_LINE_BYTES = 1 << 20


class ProtocolError(Exception):
    """A line from the view that is not a message of this protocol."""


def encode(message: Message) -> bytes:
    """One message as a line of compact JSON, ready to send."""
    return (json.dumps(message, ensure_ascii=False, separators=(",", ":")) + "\n").encode("utf-8")


def hello() -> Message:
    return {"type": "hello", "version": PROTOCOL_VERSION}


def page(root: Message, title: Optional[str] = None) -> Message:
    message = {"type": "page", "root": root}
    if title is not None:
        message["title"] = title
    return message


def update(control_id: str, props: Message) -> Message:
    return {"type": "update", "id": control_id, "props": props}


def window(props: Message) -> Message:
    return {"type": "window", **props}


def dialog(dialog_id: str, kind: str, props: Message) -> Message:
    return {"type": "dialog", "id": dialog_id, "kind": kind, **props}


def open_target(request_id: str, target: str) -> Message:
    """Asks the view to open a file or link with the desktop's program for it."""
    return {"type": "open", "id": request_id, "target": target}


def close(allow: bool) -> Message:
    return {"type": "close", "allow": allow}


def error(text: str) -> Message:
    """A fault of the program's to show the author inside the window."""
    return {"type": "error", "text": text}


def busy() -> Message:
    return {"type": "busy", "text": "Another window is already showing this app."}


def decode(line: bytes) -> Message:
    """The message in one line from the view; raises ProtocolError."""
    try:
        message = json.loads(line.decode("utf-8"))
    except Exception as error:
        # Deep nesting raises RecursionError, huge numbers ValueError: each is
        # this line's fault, never the server's.
        raise ProtocolError(f"not a JSON line: {type(error).__name__}: {error}") from None
    if not isinstance(message, dict) or not isinstance(message.get("type"), str):
        raise ProtocolError("a message must be a JSON object with a \"type\"")
    kind = message["type"]
    if kind == "hello":
        if not isinstance(message.get("version"), int):
            raise ProtocolError("\"hello\" needs a whole-number \"version\"")
    elif kind == "theme":
        if not isinstance(message.get("dark"), bool):
            raise ProtocolError("\"theme\" needs a \"dark\" of true or false")
    elif kind == "event":
        if not isinstance(message.get("id"), str) or not isinstance(message.get("event"), str):
            raise ProtocolError("\"event\" needs \"id\" and \"event\" strings")
    else:
        raise ProtocolError(f"unknown message type {kind!r}")
    return message


class LineReader:
    """Collects received bytes and hands out complete lines."""

    def __init__(self, max_line_bytes: int = MAX_LINE_BYTES) -> None:
        self._pending = bytearray()
        self._skipping = False
        self._max = max_line_bytes

    def feed(self, data: bytes) -> List[bytes]:
        """The complete lines in data (with what came before), without their ends."""
        *complete, tail = data.split(b"\n")
        lines = []
        for piece in complete:
            if not self._skipping:
                self._pending += piece
                if len(self._pending) <= self._max:
                    lines.append(bytes(self._pending).rstrip(b"\r"))
            self._pending.clear()
            self._skipping = False
        if not self._skipping:
            self._pending += tail
            if len(self._pending) > self._max:
                self._pending.clear()
                self._skipping = True
        return lines
