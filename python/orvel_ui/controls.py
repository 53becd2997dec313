"""The controls a page is built of.

Each control has a type, an optional id and properties, which are sent to the
view as they are. Each control class names the properties and events it
takes; anything else given at construction raises TypeError, so that a
misspelt property fails at once rather than doing nothing. Event handlers
(on_click, on_change, ...) stay here and may be given at construction or set
later as attributes. A control that can send events gets an id of its own
when it is created, if none is given, so that any control can be updated.
Ids starting with "_" are kept for these.
"""

import itertools
from typing import Literal, Sequence, TypedDict, Union

# Ids given to controls created without one; next() on a count is atomic
# under the interpreter lock, so controls may be built on any thread.
_automatic_ids = itertools.count(1)

# Properties every control takes.
# "error" marks a wrong value (a message shown on the control, "" or None to
# clear it).
_COMMON = ("visible", "enabled", "tooltip", "expand", "align_self", "min_width", "max_width",
           "min_height", "max_height", "keys", "error")
# Events every control may send: "key" for the combinations in its "keys".
_COMMON_EVENTS = ("key",)


class Control:
    type = None
    properties = ()  # the control's own properties, besides _COMMON
    events = ()  # the events it sends; each has an on_<event> handler attribute

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        for event in cls.events + _COMMON_EVENTS:
            setattr(cls, "on_" + event, _handler_attribute(event))

    def __init__(self, id=None, **props):
        self.id = id if id is not None else f"_c{next(_automatic_ids)}"
        self.handlers = {}
        events = self.events + _COMMON_EVENTS
        for keyword in [key for key in props if key.startswith("on_") and key[3:] in events]:
            handler = props.pop(keyword)
            if handler is not None:
                setattr(self, keyword, handler)
        self.check_properties(props)
        self.props = {key: value for key, value in props.items() if value is not None}

    def check_properties(self, props):
        """Raises TypeError naming the first property this control does not take."""
        for name in props:
            if name not in _COMMON and name not in self.properties:
                raise TypeError(f"{type(self).__name__}() got an unexpected keyword argument "
                                f"{name!r}")

    @property
    def children(self):
        return self.props.get("children", [])

    def to_json(self):
        message = {"type": self.type}
        if self.id is not None:
            message["id"] = self.id
        for key, value in self.props.items():
            message[key] = [child.to_json() for child in value] if key == "children" else value
        return message

    def __repr__(self):
        return f"{type(self).__name__}(id={self.id!r}, props={self.props!r})"


def _given(arguments, **converted):
    """The keyword arguments a control's __init__ was called with (its
    locals()), with some converted, for Control.__init__."""
    given = {name: value for name, value in arguments.items()
             if name not in ("self", "__class__")}
    given.update(converted)
    return given


def _handler_attribute(event):
    def get(control):
        return control.handlers.get(event)

    def set(control, handler):
        if handler is None:
            control.handlers.pop(event, None)
        elif not callable(handler):
            raise TypeError(f"the on_{event} handler of {type(control).__name__} must be callable")
        else:
            control.handlers[event] = handler

    return property(get, set, doc=f"The handler of the {event!r} event, called with an Event.")


class _Container(Control):
    def __init__(self, children=(), **props):
        super().__init__(children=list(children), **props)


class Column(_Container):
    """Children top to bottom. Properties: spacing, padding, align
    ("start", "center", "end", "stretch"), scroll (fixed when built).
    Children keep their natural height unless they expand."""

    type = "column"
    properties = ("children", "spacing", "padding", "align", "scroll")

    def __init__(
            self, children=(), *, id=None, spacing=None, padding=None, align=None, scroll=None,
            visible=None, enabled=None, tooltip=None, expand=None, align_self=None, min_width=None,
            max_width=None, min_height=None, max_height=None, keys=None, error=None, on_key=None):
        super().__init__(**_given(locals()))


class Row(_Container):
    """Children left to right, with the same properties as Column but scroll.
    Children keep their natural width unless they expand."""

    type = "row"
    properties = ("children", "spacing", "padding", "align")

    def __init__(
            self, children=(), *, id=None, spacing=None, padding=None, align=None, visible=None,
            enabled=None, tooltip=None, expand=None, align_self=None, min_width=None,
            max_width=None, min_height=None, max_height=None, keys=None, error=None, on_key=None):
        super().__init__(**_given(locals()))


class Text(Control):
    """Plain text. Properties: size, weight ("normal", "medium", "bold"),
    italic, strike, color, selectable, wrap, align."""

    type = "text"
    properties = ("value", "size", "weight", "italic", "strike", "color", "selectable", "wrap",
                  "align")

    def __init__(
            self, value="", *, id=None, size=None, weight=None, italic=None, strike=None,
            color=None, selectable=None, wrap=None, align=None, visible=None, enabled=None,
            tooltip=None, expand=None, align_self=None, min_width=None, max_width=None,
            min_height=None, max_height=None, keys=None, error=None, on_key=None):
        super().__init__(**_given(locals()))


class Button(Control):
    """A push button; on_click(event)."""

    type = "button"
    properties = ("text", "flat", "default", "cancel")
    events = ("click",)

    def __init__(
            self, text="", *, id=None, flat=None, default=None, cancel=None, visible=None,
            enabled=None, tooltip=None, expand=None, align_self=None, min_width=None,
            max_width=None, min_height=None, max_height=None, keys=None, error=None, on_click=None,
            on_key=None):
        super().__init__(**_given(locals()))


class TextField(Control):
    """One line of input. Properties: value, hint, password, autofocus;
    on_change(event) on every edit, on_submit(event) on Enter."""

    type = "textfield"
    properties = ("value", "hint", "password", "autofocus")
    events = ("change", "submit", "focus")

    def __init__(
            self, value="", *, id=None, hint=None, password=None, autofocus=None, visible=None,
            enabled=None, tooltip=None, expand=None, align_self=None, min_width=None,
            max_width=None, min_height=None, max_height=None, keys=None, error=None,
            on_change=None, on_submit=None, on_focus=None, on_key=None):
        super().__init__(**_given(locals()))


class Checkbox(Control):
    """A check box with a label; on_change(event) with the new state."""

    type = "checkbox"
    properties = ("label", "value")
    events = ("change",)

    def __init__(
            self, label="", value=False, *, id=None, visible=None, enabled=None, tooltip=None,
            expand=None, align_self=None, min_width=None, max_width=None, min_height=None,
            max_height=None, keys=None, error=None, on_change=None, on_key=None):
        super().__init__(**_given(locals()))


class Image(Control):
    """An image file from the program's assets folder. Properties: width, height."""

    type = "image"
    properties = ("src", "width", "height")

    def __init__(
            self, src, *, id=None, width=None, height=None, visible=None, enabled=None,
            tooltip=None, expand=None, align_self=None, min_width=None, max_width=None,
            min_height=None, max_height=None, keys=None, error=None, on_key=None):
        super().__init__(**_given(locals()))


class Progress(Control):
    """A progress bar, or a ring with ring=True; value from 0 to 1, or None
    while the amount of work is unknown."""

    type = "progress"
    properties = ("value", "ring")

    def __init__(
            self, value=None, *, id=None, ring=None, visible=None, enabled=None, tooltip=None,
            expand=None, align_self=None, min_width=None, max_width=None, min_height=None,
            max_height=None, keys=None, error=None, on_key=None):
        super().__init__(**_given(locals()))
        self.props["value"] = value  # None: unknown amount of work


class Dropdown(Control):
    """A drop-down list. options: texts, or {"value", "label"} dicts;
    value: the chosen option's value; hint: shown while none is chosen.
    on_change(event) with the chosen value."""

    type = "dropdown"
    properties = ("options", "value", "hint")
    events = ("change", "focus")

    def __init__(
            self, options=(), value=None, *, id=None, hint=None, visible=None, enabled=None,
            tooltip=None, expand=None, align_self=None, min_width=None, max_width=None,
            min_height=None, max_height=None, keys=None, error=None, on_change=None, on_focus=None,
            on_key=None):
        super().__init__(**_given(locals(), options=list(options)))


class RadioGroup(Control):
    """Radio buttons, one per option (as for Dropdown); horizontal lays
    them out in a row. on_change(event) with the chosen value."""

    type = "radio"
    properties = ("options", "value", "horizontal")
    events = ("change",)

    def __init__(
            self, options=(), value=None, *, id=None, horizontal=None, visible=None, enabled=None,
            tooltip=None, expand=None, align_self=None, min_width=None, max_width=None,
            min_height=None, max_height=None, keys=None, error=None, on_change=None, on_key=None):
        super().__init__(**_given(locals(), options=list(options)))


class Slider(Control):
    """A horizontal slider from min to max in steps of step.
    on_change(event) with the new value, while it moves."""

    type = "slider"
    properties = ("value", "min", "max", "step")
    events = ("change", "focus")

    def __init__(
            self, value=0, *, id=None, min=None, max=None, step=None, visible=None, enabled=None,
            tooltip=None, expand=None, align_self=None, min_width=None, max_width=None,
            min_height=None, max_height=None, keys=None, error=None, on_change=None, on_focus=None,
            on_key=None):
        super().__init__(**_given(locals()))


class TextArea(Control):
    """Several lines of input. Properties: value, hint, read_only, wrap.
    on_change(event) on every edit."""

    type = "textarea"
    properties = ("value", "hint", "read_only", "wrap")
    events = ("change", "focus")

    def __init__(
            self, value="", *, id=None, hint=None, read_only=None, wrap=None, visible=None,
            enabled=None, tooltip=None, expand=None, align_self=None, min_width=None,
            max_width=None, min_height=None, max_height=None, keys=None, error=None,
            on_change=None, on_focus=None, on_key=None):
        super().__init__(**_given(locals()))


class NumberField(Control):
    """A number with up and down arrows. Properties: value, min, max, step,
    decimals, suffix. on_change(event) once an entry is finished."""

    type = "number"
    properties = ("value", "min", "max", "step", "decimals", "suffix")
    events = ("change", "focus")

    def __init__(
            self, value=0, *, id=None, min=None, max=None, step=None, decimals=None, suffix=None,
            visible=None, enabled=None, tooltip=None, expand=None, align_self=None, min_width=None,
            max_width=None, min_height=None, max_height=None, keys=None, error=None,
            on_change=None, on_focus=None, on_key=None):
        super().__init__(**_given(locals()))


class Table(Control):
    """Rows under column headers; the view shows only the rows in sight.

    columns: dicts with "key", "title" and optionally "width" (px), "align"
    ("start", "center", "end"), "stretch", "hideable" (default True) and
    "elide" (where a long text is cut: "start", "middle" or "end").
    rows: dicts with a unique "key" and one entry per column key: a text or
    number, or {"text", "value", "color", "tooltip"} to sort by a value
    other than the text shown, colour it or give it a tooltip other than
    its text. user_columns: the user may hide and show columns (the
    header's context menu) and drag them into another order; layout:
    {"order": [keys], "hidden": [keys]}, the order and the hidden columns,
    which the layout event reports after each change the user makes, for a
    program to keep and give back at its next start. selection:
    "single" (default), "multi" or "none"; selected: row keys; sort:
    {"column": key, "descending": bool}; filter: the rows to show, as
    {"text": words, "columns": [keys], "where": [{"column", "op", "value"}]}
    (None for all), checked by the view; shown_keys: the older way, the
    keys of the rows to show. Clicking a header sorts by that column, in
    the view. Change rows with page.set_rows, page.upsert_rows and
    page.remove_rows; long row lists go to the view in batches.
    Events: select (the selected keys), activate (a row's key, on double
    click or Enter), sort ({"column", "descending"}), filter ({"shown",
    "total"}: the rows the newest filter shows), layout ({"order",
    "hidden"})."""

    type = "table"
    properties = ("columns", "rows", "selection", "selected", "sort", "shown_keys", "filter",
                  "user_columns", "layout")
    events = ("select", "activate", "sort", "filter", "layout", "focus")

    def __init__(
            self, columns=(), rows=(), *, id=None, selection=None, selected=None, sort=None,
            shown_keys=None, filter=None, user_columns=None, layout=None, visible=None,
            enabled=None, tooltip=None, expand=None, align_self=None, min_width=None,
            max_width=None, min_height=None, max_height=None, keys=None, error=None,
            on_select=None, on_activate=None, on_sort=None, on_filter=None, on_layout=None,
            on_focus=None, on_key=None):
        super().__init__(**_given(locals(), columns=list(columns), rows=list(rows)))


    @staticmethod
    def wire_rows(rows, columns):
        """Rows as the view takes them most compactly: each a list of its key
        and then its cells in the order of `columns`."""
        keys = [column.get("key") if isinstance(column, dict) else None for column in columns]
        return [[row["key"], *[row.get(key) for key in keys]]
                if isinstance(row, dict) and "key" in row else row for row in rows]


class TableCondition(TypedDict, total=False):
    """One condition of a table's filter: the cell in `column` compared with
    `value` (as numbers when both are)."""

    column: str
    op: Literal["=", "==", "!=", "<", "<=", ">", ">=", "contains"]
    value: Union[str, float]


class TableFilter(TypedDict, total=False):
    """A table's "filter": rows holding every word of `text` in `columns`
    (any column when not given) and meeting every condition in `where`."""

    text: str
    columns: Sequence[str]
    where: Sequence[TableCondition]


class TableLayout(TypedDict, total=False):
    """A table's "layout": its columns' keys in the order shown, and the
    keys of those hidden."""

    order: Sequence[str]
    hidden: Sequence[str]


class Grid(_Container):
    """Children placed row by row in `columns` columns (default 2);
    stretch: each column's share of spare width, e.g. [0, 1] for a form of
    labels and fields. Also spacing and padding."""

    type = "grid"
    properties = ("children", "columns", "stretch", "spacing", "padding")

    def __init__(
            self, children=(), *, id=None, columns=None, stretch=None, spacing=None, padding=None,
            visible=None, enabled=None, tooltip=None, expand=None, align_self=None, min_width=None,
            max_width=None, min_height=None, max_height=None, keys=None, error=None, on_key=None):
        super().__init__(**_given(locals()))


class Tabs(_Container):
    """One tab per child, titled by `labels`; value: the open tab's index.
    on_change(event) with the index the user chose."""

    type = "tabs"
    properties = ("children", "labels", "value")
    events = ("change",)

    def __init__(
            self, children=(), *, id=None, labels=None, value=None, visible=None, enabled=None,
            tooltip=None, expand=None, align_self=None, min_width=None, max_width=None,
            min_height=None, max_height=None, keys=None, error=None, on_change=None, on_key=None):
        super().__init__(**_given(locals()))


class Splitter(_Container):
    """Children side by side (above each other with vertical=True, fixed
    when built) with handles to drag; sizes: their first sizes in px."""

    type = "splitter"
    properties = ("children", "vertical", "sizes")

    def __init__(
            self, children=(), *, id=None, vertical=None, sizes=None, visible=None, enabled=None,
            tooltip=None, expand=None, align_self=None, min_width=None, max_width=None,
            min_height=None, max_height=None, keys=None, error=None, on_key=None):
        super().__init__(**_given(locals()))


class MenuItem:
    """An entry of a window menu: on_click(event) when chosen. shortcut:
    keys such as "Ctrl+O"; checked: True or False for a check mark."""

    def __init__(self, text, on_click=None, *, id=None, shortcut=None, enabled=True, checked=None):
        self.text, self.on_click, self.id = text, on_click, id
        self.shortcut, self.enabled, self.checked = shortcut, enabled, checked


class Menu:
    """A menu of the window's menu bar: MenuItem objects and SEPARATOR."""

    def __init__(self, title, items):
        self.title = title
        self.items = list(items)


SEPARATOR = None


class Shortcut:
    """Keys ("Ctrl+F", "F5") that call on_key(event) anywhere in the window."""

    def __init__(self, keys, on_key, *, id=None):
        self.keys, self.on_key, self.id = keys, on_key, id
