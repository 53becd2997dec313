"""Type information for the controls: each class's real keyword arguments,
so that an editor can complete and check them. Kept in step with
controls.py by python/tests/test_orvel_ui.py."""

from typing import (
    Any,
    Callable,
    Dict,
    Iterable,
    List,
    Literal,
    Mapping,
    Optional,
    Sequence,
    TypedDict,
    Union,
)

from .server import Event

Handler = Callable[[Event], object]
Align = Literal["start", "center", "end", "stretch"]
Option = Union[str, Mapping[str, str]]

class TableCondition(TypedDict, total=False):
    column: str
    op: Literal["=", "==", "!=", "<", "<=", ">", ">=", "contains"]
    value: Union[str, float]

class TableFilter(TypedDict, total=False):
    text: str
    columns: Sequence[str]
    where: Sequence[TableCondition]

class TableLayout(TypedDict, total=False):
    order: Sequence[str]
    hidden: Sequence[str]

class Control:
    type: Optional[str]
    properties: tuple[str, ...]
    events: tuple[str, ...]
    id: str
    props: Dict[str, Any]
    handlers: Dict[str, Handler]
    on_key: Optional[Handler]
    def __init__(self, id: Optional[str] = ..., **props: Any) -> None: ...
    def check_properties(self, props: Mapping[str, Any]) -> None: ...
    @property
    def children(self) -> List[Control]: ...
    def to_json(self) -> Dict[str, Any]: ...

class MenuItem:
    text: str
    on_click: Optional[Handler]
    id: Optional[str]
    shortcut: Optional[str]
    enabled: bool
    checked: Optional[bool]
    def __init__(
        self,
        text: str,
        on_click: Optional[Handler] = ...,
        *,
        id: Optional[str] = ...,
        shortcut: Optional[str] = ...,
        enabled: bool = ...,
        checked: Optional[bool] = ...,
    ) -> None: ...

class Menu:
    title: str
    items: List[Optional[MenuItem]]
    def __init__(self, title: str, items: Iterable[Optional[MenuItem]]) -> None: ...

SEPARATOR: None

class Shortcut:
    keys: str
    on_key: Handler
    id: Optional[str]
    def __init__(self, keys: str, on_key: Handler, *, id: Optional[str] = ...) -> None: ...

class Column(Control):
    def __init__(
        self,
        children: Iterable[Control] = ...,
        *,
        id: Optional[str] = ...,
        spacing: Optional[int] = ...,
        padding: Optional[int] = ...,
        align: Optional[Align] = ...,
        scroll: Optional[bool] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...

class Row(Control):
    def __init__(
        self,
        children: Iterable[Control] = ...,
        *,
        id: Optional[str] = ...,
        spacing: Optional[int] = ...,
        padding: Optional[int] = ...,
        align: Optional[Align] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...

class Text(Control):
    def __init__(
        self,
        value: str = ...,
        *,
        id: Optional[str] = ...,
        size: Optional[float] = ...,
        weight: Optional[Literal['normal', 'medium', 'bold']] = ...,
        italic: Optional[bool] = ...,
        strike: Optional[bool] = ...,
        color: Optional[str] = ...,
        selectable: Optional[bool] = ...,
        wrap: Optional[bool] = ...,
        align: Optional[Align] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...

class Button(Control):
    def __init__(
        self,
        text: str = ...,
        *,
        id: Optional[str] = ...,
        flat: Optional[bool] = ...,
        default: Optional[bool] = ...,
        cancel: Optional[bool] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_click: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_click: Optional[Handler]

class TextField(Control):
    def __init__(
        self,
        value: str = ...,
        *,
        id: Optional[str] = ...,
        hint: Optional[str] = ...,
        password: Optional[bool] = ...,
        autofocus: Optional[bool] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_change: Optional[Handler] = ...,
        on_submit: Optional[Handler] = ...,
        on_focus: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_change: Optional[Handler]
    on_submit: Optional[Handler]
    on_focus: Optional[Handler]

class Checkbox(Control):
    def __init__(
        self,
        label: str = ...,
        value: bool = ...,
        *,
        id: Optional[str] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_change: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_change: Optional[Handler]

class Image(Control):
    def __init__(
        self,
        src: str,
        *,
        id: Optional[str] = ...,
        width: Optional[int] = ...,
        height: Optional[int] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...

class Progress(Control):
    def __init__(
        self,
        value: Optional[float] = ...,
        *,
        id: Optional[str] = ...,
        ring: Optional[bool] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...

class Dropdown(Control):
    def __init__(
        self,
        options: Iterable[Option] = ...,
        value: Optional[str] = ...,
        *,
        id: Optional[str] = ...,
        hint: Optional[str] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_change: Optional[Handler] = ...,
        on_focus: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_change: Optional[Handler]
    on_focus: Optional[Handler]

class RadioGroup(Control):
    def __init__(
        self,
        options: Iterable[Option] = ...,
        value: Optional[str] = ...,
        *,
        id: Optional[str] = ...,
        horizontal: Optional[bool] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_change: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_change: Optional[Handler]

class Slider(Control):
    def __init__(
        self,
        value: float = ...,
        *,
        id: Optional[str] = ...,
        min: Optional[float] = ...,
        max: Optional[float] = ...,
        step: Optional[float] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_change: Optional[Handler] = ...,
        on_focus: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_change: Optional[Handler]
    on_focus: Optional[Handler]

class TextArea(Control):
    def __init__(
        self,
        value: str = ...,
        *,
        id: Optional[str] = ...,
        hint: Optional[str] = ...,
        read_only: Optional[bool] = ...,
        wrap: Optional[bool] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_change: Optional[Handler] = ...,
        on_focus: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_change: Optional[Handler]
    on_focus: Optional[Handler]

class NumberField(Control):
    def __init__(
        self,
        value: float = ...,
        *,
        id: Optional[str] = ...,
        min: Optional[float] = ...,
        max: Optional[float] = ...,
        step: Optional[float] = ...,
        decimals: Optional[int] = ...,
        suffix: Optional[str] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_change: Optional[Handler] = ...,
        on_focus: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_change: Optional[Handler]
    on_focus: Optional[Handler]

class Table(Control):
    def __init__(
        self,
        columns: Iterable[Mapping[str, Any]] = ...,
        rows: Iterable[Mapping[str, Any]] = ...,
        *,
        id: Optional[str] = ...,
        selection: Optional[Literal['single', 'multi', 'none']] = ...,
        selected: Optional[Sequence[str]] = ...,
        sort: Optional[Mapping[str, Any]] = ...,
        shown_keys: Optional[Sequence[str]] = ...,
        filter: Optional[TableFilter] = ...,
        user_columns: Optional[bool] = ...,
        layout: Optional[TableLayout] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_select: Optional[Handler] = ...,
        on_activate: Optional[Handler] = ...,
        on_sort: Optional[Handler] = ...,
        on_filter: Optional[Handler] = ...,
        on_layout: Optional[Handler] = ...,
        on_focus: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_select: Optional[Handler]
    on_activate: Optional[Handler]
    on_sort: Optional[Handler]
    on_filter: Optional[Handler]
    on_layout: Optional[Handler]
    on_focus: Optional[Handler]

class Grid(Control):
    def __init__(
        self,
        children: Iterable[Control] = ...,
        *,
        id: Optional[str] = ...,
        columns: Optional[int] = ...,
        stretch: Optional[Sequence[float]] = ...,
        spacing: Optional[int] = ...,
        padding: Optional[int] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...

class Tabs(Control):
    def __init__(
        self,
        children: Iterable[Control] = ...,
        *,
        id: Optional[str] = ...,
        labels: Optional[Sequence[str]] = ...,
        value: Optional[int] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_change: Optional[Handler] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
    on_change: Optional[Handler]

class Splitter(Control):
    def __init__(
        self,
        children: Iterable[Control] = ...,
        *,
        id: Optional[str] = ...,
        vertical: Optional[bool] = ...,
        sizes: Optional[Sequence[int]] = ...,
        visible: Optional[bool] = ...,
        enabled: Optional[bool] = ...,
        tooltip: Optional[str] = ...,
        expand: Union[bool, float, None] = ...,
        align_self: Optional[Align] = ...,
        min_width: Optional[int] = ...,
        max_width: Optional[int] = ...,
        min_height: Optional[int] = ...,
        max_height: Optional[int] = ...,
        keys: Optional[Sequence[str]] = ...,
        error: Optional[str] = ...,
        on_key: Optional[Handler] = ...,
    ) -> None: ...
