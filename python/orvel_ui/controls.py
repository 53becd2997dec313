"""The controls a page is built of.

Each control has a type, an optional id and properties, which are sent to the
view as they are. Event handlers (on_click, on_change, on_submit) stay here;
a control with a handler gets an id of its own when it is shown, if it has
none, so that the view can name it in its events.
"""

_EVENTS = {"on_click": "click", "on_change": "change", "on_submit": "submit"}


class Control:
    type = None

    def __init__(self, id=None, **props):
        self.id = id
        self.handlers = {}
        for keyword, event in _EVENTS.items():
            handler = props.pop(keyword, None)
            if handler is not None:
                self.handlers[event] = handler
        self.props = {key: value for key, value in props.items() if value is not None}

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


class _Container(Control):
    def __init__(self, children=(), **props):
        super().__init__(children=list(children), **props)


class Column(_Container):
    """Children top to bottom. Properties: spacing, padding, align
    ("start", "center", "end", "stretch"), scroll (fixed when built)."""

    type = "column"


class Row(_Container):
    """Children left to right, with the same properties as Column but scroll."""

    type = "row"


class Text(Control):
    """Plain text. Properties: size, weight ("normal", "medium", "bold"),
    italic, strike, color, selectable, wrap, align."""

    type = "text"

    def __init__(self, value="", **props):
        super().__init__(value=value, **props)


class Button(Control):
    """A push button; on_click(event)."""

    type = "button"

    def __init__(self, text="", **props):
        super().__init__(text=text, **props)


class TextField(Control):
    """One line of input. Properties: value, hint, password, autofocus;
    on_change(event) on every edit, on_submit(event) on Enter."""

    type = "textfield"

    def __init__(self, value="", **props):
        super().__init__(value=value, **props)


class Checkbox(Control):
    """A check box with a label; on_change(event) with the new state."""

    type = "checkbox"

    def __init__(self, label="", value=False, **props):
        super().__init__(label=label, value=value, **props)


class Image(Control):
    """An image file from the program's assets folder. Properties: width, height."""

    type = "image"

    def __init__(self, src, **props):
        super().__init__(src=src, **props)


class Progress(Control):
    """A progress bar, or a ring with ring=True; value from 0 to 1, or None
    while the amount of work is unknown."""

    type = "progress"

    def __init__(self, value=None, **props):
        super().__init__(**props)
        self.props["value"] = value
