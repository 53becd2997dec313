"""Serve a user interface to the launcher's UI client view.

A program builds a tree of controls, shows it on the page of each view that
connects, and reacts to the events the view sends back::

    import orvel_ui as ui

    def on_connect(page):
        count = ui.Text("0", id="count")
        def increment(event):
            page.update(count, value=str(int(count.props["value"]) + 1))
        page.show(ui.Row([count, ui.Button("+1", on_click=increment)]), title="Counter")

    ui.serve(on_connect)

The wire protocol is described in docs/ui-protocol.md. Standard library only.
"""

from .controls import (
    SEPARATOR,
    Button,
    Checkbox,
    Column,
    Control,
    Dropdown,
    Grid,
    Image,
    Menu,
    MenuItem,
    NumberField,
    Progress,
    RadioGroup,
    Row,
    Shortcut,
    Slider,
    Splitter,
    Table,
    TableCondition,
    TableFilter,
    TableLayout,
    Tabs,
    Text,
    TextArea,
    TextField,
)
from .protocol import PROTOCOL_VERSION, ProtocolError
from .server import Event, Page, serve

__all__ = [
    "PROTOCOL_VERSION",
    "SEPARATOR",
    "Button",
    "Checkbox",
    "Column",
    "Control",
    "Dropdown",
    "Event",
    "Grid",
    "Image",
    "Menu",
    "MenuItem",
    "NumberField",
    "Page",
    "Progress",
    "ProtocolError",
    "RadioGroup",
    "Row",
    "Shortcut",
    "Slider",
    "Splitter",
    "Table",
    "TableCondition",
    "TableFilter",
    "TableLayout",
    "Tabs",
    "Text",
    "TextArea",
    "TextField",
    "serve",
]
