"""Type information for the page and serve(); see server.py for the docs."""

import os
import threading
from typing import Any, Callable, Iterable, List, Mapping, Optional, Sequence, Union

from .controls import Control, Menu, Shortcut, Table, TableCondition

Handler = Callable[["Event"], object]
ControlRef = Union[Control, str]

class Event:
    page: Page
    control: Optional[Control]
    name: str
    value: Any
    def __init__(self, page: Page, control: Optional[Control], name: str, value: Any) -> None: ...

ROWS_PER_MESSAGE: int

class Page:
    title: Optional[str]
    theme: Optional[str]
    on_theme: Optional[Handler]
    on_close: Optional[Callable[[Event], Optional[bool]]]
    def show(self, root: Control, title: Optional[str] = ...) -> None: ...
    def update(self, control: ControlRef, **props: Any) -> None: ...
    def focus(self, control: ControlRef) -> None: ...
    def set_error(self, control: ControlRef, message: Optional[str]) -> None: ...
    def find(self, control_id: str) -> Optional[Control]: ...
    def set_rows(self, table: Union[Table, str], rows: Iterable[Mapping[str, Any]]) -> None: ...
    def upsert_rows(self, table: Union[Table, str], rows: Iterable[Mapping[str, Any]]) -> None: ...
    def filter_table(
        self,
        table: Union[Table, str],
        text: Optional[str] = ...,
        *,
        columns: Optional[Sequence[str]] = ...,
        where: Optional[Sequence[TableCondition]] = ...,
    ) -> None: ...
    def scroll_to(self, table: Union[Table, str], key: str) -> None: ...
    def remove_rows(self, table: Union[Table, str], keys: Iterable[str]) -> None: ...
    def window(
        self,
        *,
        title: Optional[str] = ...,
        width: Optional[int] = ...,
        height: Optional[int] = ...,
        min_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        icon: Optional[str] = ...,
        menu: Optional[Sequence[Menu]] = ...,
        shortcuts: Optional[Sequence[Shortcut]] = ...,
    ) -> None: ...
    def close_window(self) -> None: ...
    def message(
        self, text: str, *, title: str = ..., level: str = ..., on_answer: Optional[Handler] = ...
    ) -> str: ...
    def confirm(
        self,
        text: str,
        on_answer: Handler,
        *,
        title: str = ...,
        ok: str = ...,
        cancel: str = ...,
        destructive: bool = ...,
    ) -> str: ...
    def open_file(
        self,
        on_answer: Handler,
        *,
        title: str = ...,
        folder: Optional[str] = ...,
        filters: Optional[Sequence[str]] = ...,
        multiple: bool = ...,
    ) -> str: ...
    def save_file(
        self,
        on_answer: Handler,
        *,
        title: str = ...,
        folder: Optional[str] = ...,
        name: Optional[str] = ...,
        filters: Optional[Sequence[str]] = ...,
    ) -> str: ...
    def choose_folder(
        self, on_answer: Handler, *, title: str = ..., folder: Optional[str] = ...
    ) -> str: ...
    def open(
        self, target: Union[str, "os.PathLike[str]"], *, on_answer: Optional[Handler] = ...
    ) -> str: ...
    def show_error(self, text: str) -> None: ...
    def call_soon(self, function: Callable[..., object], *args: Any) -> None: ...
    def after(
        self, milliseconds: float, function: Callable[..., object], *args: Any
    ) -> threading.Timer: ...
    def run_thread(self, function: Callable[..., object], *args: Any) -> threading.Thread: ...
    def quit(self) -> None: ...

def serve(
    on_connect: Callable[[Page], object],
    address: Optional[str] = ...,
    *,
    on_disconnect: Optional[Callable[[Page], object]] = ...,
    reconnect_grace: Optional[float] = ...,
) -> None: ...
