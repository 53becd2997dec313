"""The controls a page is built of.

Each control has a type, an optional id and properties, which are sent to the
view as they are. Each control class names the properties and events it
takes; anything else given at construction raises TypeError, so that a
misspelt property fails at once rather than doing nothing. Event handlers
(on_click, on_change, ...) stay here and may be given at construction or set
later as attributes. A control that can send events gets an id of its own
when it is shown, if it has none, so that the view can name it.
"""

# Properties every control takes.
_COMMON = ("visible", "enabled", "tooltip", "expand")


class Control:
    type = None
    properties = ()  # the control's own properties, besides _COMMON
    events = ()  # the events it sends; each has an on_<event> handler attribute

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        for event in cls.events:
            setattr(cls, "on_" + event, _handler_attribute(event))

    def __init__(self, id=None, **props):
        self.id = id
        self.handlers = {}
        for keyword in [key for key in props if key.startswith("on_") and key[3:] in self.events]:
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
    ("start", "center", "end", "stretch"), scroll (fixed when built)."""

    type = "column"
    properties = ("children", "spacing", "padding", "align", "scroll")


class Row(_Container):
    """Children left to right, with the same properties as Column but scroll."""

    type = "row"
    properties = ("children", "spacing", "padding", "align")


class Text(Control):
    """Plain text. Properties: size, weight ("normal", "medium", "bold"),
    italic, strike, color, selectable, wrap, align."""

    type = "text"
    properties = ("value", "size", "weight", "italic", "strike", "color", "selectable", "wrap",
                  "align")

    def __init__(self, value="", **props):
        super().__init__(value=value, **props)


class Button(Control):
    """A push button; on_click(event)."""

    type = "button"
    properties = ("text", "flat")
    events = ("click",)

    def __init__(self, text="", **props):
        super().__init__(text=text, **props)


class TextField(Control):
    """One line of input. Properties: value, hint, password, autofocus;
    on_change(event) on every edit, on_submit(event) on Enter."""

    type = "textfield"
    properties = ("value", "hint", "password", "autofocus")
    events = ("change", "submit")

    def __init__(self, value="", **props):
        super().__init__(value=value, **props)


class Checkbox(Control):
    """A check box with a label; on_change(event) with the new state."""

    type = "checkbox"
    properties = ("label", "value")
    events = ("change",)

    def __init__(self, label="", value=False, **props):
        super().__init__(label=label, value=value, **props)


class Image(Control):
    """An image file from the program's assets folder. Properties: width, height."""

    type = "image"
    properties = ("src", "width", "height")

    def __init__(self, src, **props):
        super().__init__(src=src, **props)


class Progress(Control):
    """A progress bar, or a ring with ring=True; value from 0 to 1, or None
    while the amount of work is unknown."""

    type = "progress"
    properties = ("value", "ring")

    def __init__(self, value=None, **props):
        super().__init__(**props)
        self.props["value"] = value
