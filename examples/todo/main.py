"""A to-do list: add tasks, tick them off, delete them; kept between runs.

The list lives in "todos.json" in the app's storage folder
(ORVEL_APP_STORAGE_DATA; the current folder when that is not set). The
program serves its page on the socket in ORVEL_SERVER_UDS_PATH, or on the
address given as its first argument during development.

It ends when the user presses "Quit", or when the view has gone for good
(no view came back within a minute of the last one leaving); either way it
calls sys.exit(0).
"""

import json
import os
import sys
import tempfile

import orvel_ui as ui

RECONNECT_GRACE_SECONDS = 60


class TodoList:
    """The tasks, saved to a JSON file after every change."""

    def __init__(self, path):
        self.path = path
        self.items = []
        self._next = 1
        self._load()

    def _load(self):
        try:
            with open(self.path, encoding="utf-8") as file:
                stored = json.load(file)
        except FileNotFoundError:
            return
        except (OSError, ValueError) as error:
            # Set the damaged file aside rather than overwrite it with the
            # next change, and start with an empty list.
            print(f"todo: cannot read {self.path}: {error}", file=sys.stderr)
            try:
                os.replace(self.path, self.path + ".damaged")
            except OSError:
                pass
            return
        for entry in stored.get("items", []) if isinstance(stored, dict) else []:
            if isinstance(entry, dict) and isinstance(entry.get("text"), str):
                self.items.append({"id": self._next, "text": entry["text"], "done": bool(entry.get("done"))})
                self._next += 1

    def save(self):
        folder = os.path.dirname(os.path.abspath(self.path))
        data = {"items": [{"text": item["text"], "done": item["done"]} for item in self.items]}
        # Write a new file and move it over the old one, so that a crash never
        # leaves half a list behind.
        handle, temporary = tempfile.mkstemp(prefix=".todos-", suffix=".json", dir=folder)
        try:
            with os.fdopen(handle, "w", encoding="utf-8") as file:
                json.dump(data, file, ensure_ascii=False, indent=2)
            os.replace(temporary, self.path)
        except BaseException:
            os.unlink(temporary)
            raise

    def add(self, text):
        self.items.append({"id": self._next, "text": text, "done": False})
        self._next += 1
        self.save()

    def find(self, item_id):
        return next((item for item in self.items if item["id"] == item_id), None)

    def set_done(self, item_id, done):
        item = self.find(item_id)
        if item is not None:
            item["done"] = done
            self.save()

    def delete(self, item_id):
        self.items = [item for item in self.items if item["id"] != item_id]
        self.save()

    def clear_done(self):
        self.items = [item for item in self.items if not item["done"]]
        self.save()

    def left(self):
        return sum(1 for item in self.items if not item["done"])


class TodoPage:
    """The page shown to one view."""

    def __init__(self, todos, page):
        self.todos = todos
        self.page = page
        self.entry = ui.TextField(id="new", hint="What needs doing?", autofocus=True, expand=True,
                                  on_submit=self.add)
        self.count = ui.Text(self.count_text(), id="count", color="gray")
        self.items = ui.Column(self.item_rows(), id="items", scroll=True, expand=True, spacing=4)
        page.show(ui.Column([
            ui.Row([
                ui.Image("icon.png", width=32, height=32),
                ui.Text("To-do", size=22, weight="bold", expand=True),
                self.count,
            ], spacing=10),
            ui.Row([self.entry, ui.Button("Add", id="add", on_click=self.add)]),
            self.items,
            ui.Row([
                ui.Button("Clear completed", id="clear", on_click=self.clear_done),
                ui.Text("", expand=True),
                ui.Button("Quit", id="quit", on_click=lambda event: page.quit()),
            ]),
        ], spacing=12), title="To-do")

    def count_text(self):
        left, total = self.todos.left(), len(self.todos.items)
        return f"{left} of {total} left" if total else ""

    def item_rows(self):
        if not self.todos.items:
            return [ui.Text("Nothing to do.", italic=True, color="gray")]
        return [self.item_row(item) for item in self.todos.items]

    def item_row(self, item):
        item_id = item["id"]
        return ui.Row([
            ui.Checkbox(item["text"], item["done"], id=f"done-{item_id}", expand=True,
                        on_change=lambda event: self.set_done(item_id, bool(event.value))),
            ui.Button("Delete", id=f"delete-{item_id}", flat=True,
                      on_click=lambda event: self.delete(item_id)),
        ])

    def refresh(self):
        self.page.update(self.items, children=self.item_rows())
        self.page.update(self.count, value=self.count_text())

    def add(self, event):
        text = (event.value if event.name == "submit" else self.entry.props.get("value", "")) or ""
        text = text.strip()
        if not text:
            return
        self.todos.add(text)
        self.page.update(self.entry, value="")
        self.refresh()

    def set_done(self, item_id, done):
        self.todos.set_done(item_id, done)
        self.page.update(self.count, value=self.count_text())

    def delete(self, item_id):
        self.todos.delete(item_id)
        self.refresh()

    def clear_done(self, event):
        self.todos.clear_done()
        self.refresh()


def main():
    storage = os.environ.get("ORVEL_APP_STORAGE_DATA") or os.getcwd()
    todos = TodoList(os.path.join(storage, "todos.json"))
    address = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] not in ("", "--debug") else None
    ui.serve(lambda page: TodoPage(todos, page), address, reconnect_grace=RECONNECT_GRACE_SECONDS)


if __name__ == "__main__":
    main()
    sys.exit(0)
