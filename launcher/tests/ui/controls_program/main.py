"""A page of every input and layout control, for the launcher's end-to-end
test: each event the program receives is appended to "events.jsonl" in its
storage folder as {"id", "event", "value"}, so the test can check what the
user's keys did.

F2 shows a message box, F3 a confirm box; their answers are recorded too.
The first close request is vetoed; the second is never answered, so the
launcher closes the window after its time limit.
"""

import json
import os
import sys
import threading
import time

import orvel_ui as ui

EVENTS_PATH = os.path.join(os.environ.get("ORVEL_APP_STORAGE_DATA") or os.getcwd(),
                           "events.jsonl")
_lock = threading.Lock()


def record(control_id, event, value=None):
    with _lock, open(EVENTS_PATH, "a", encoding="utf-8") as file:
        file.write(json.dumps({"id": control_id, "event": event, "value": value}) + "\n")


def recorder(event):
    record(event.control.id if event.control is not None else None, event.name, event.value)


def on_connect(page):
    closes = [0]

    def dialog_answered(kind):
        return lambda event: record(kind, "answer", event.value)

    def closing(event):
        closes[0] += 1
        record("window", "close", closes[0])
        if closes[0] == 1:
            return False
        time.sleep(30)  # never answers: the launcher's time limit closes the window
        return True

    def handlers(*events):
        return {"on_" + name: recorder for name in events}

    page.window(title="Controls", width=760, height=560,
                shortcuts=[ui.Shortcut("F2", lambda event: page.message(
                               "Saved.", title="Message", on_answer=dialog_answered("message")),
                               id="show-message"),
                           ui.Shortcut("F3", lambda event: page.confirm(
                               "Delete it?", dialog_answered("confirm"), title="Confirm",
                               destructive=True), id="show-confirm")])
    page.on_close = closing
    page.show(ui.Column([
        ui.Grid([
            ui.Text("Name"), ui.TextField(id="name", **handlers("change", "focus")),
            ui.Text("Format"), ui.Dropdown(["mp3", "wav", "flac"], value="mp3", id="format",
                                           **handlers("change", "focus")),
            ui.Text("Size"), ui.RadioGroup(["Small", "Large"], value="Small", id="size",
                                           horizontal=True, **handlers("change")),
            ui.Text("Gain"), ui.Slider(5, min=0, max=10, id="gain", **handlers("change", "focus")),
        ], stretch=[0, 1]),
        ui.Tabs([
            ui.Column([ui.TextField(id="tab-field", **handlers("change", "focus"))]),
            ui.Text("The second page"),
        ], labels=["First", "Second"], id="tabs", **handlers("change")),
        ui.Splitter([
            ui.TextArea(id="notes", min_height=80, **handlers("change", "focus")),
            ui.Column([ui.NumberField(120, min=40, max=240, suffix=" BPM", id="bpm",
                                      **handlers("change", "focus"))]),
        ], sizes=[480, 240], expand=True),
        ui.Text("Orvel controls\nSelect me", id="about", selectable=True),
    ]), title="Controls")


ui.serve(on_connect)
sys.exit(0)
