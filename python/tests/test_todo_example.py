"""The example to-do program, driven through its page like the view would."""

import importlib.util
import json
import os
import tempfile
import threading
import unittest

import orvel_ui as ui
from view_stub import ViewStub, find

_EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "todo", "main.py")
_spec = importlib.util.spec_from_file_location("todo_example", _EXAMPLE)
todo = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(todo)


class TodoExampleTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.store = os.path.join(self.folder.name, "todos.json")
        self.address = os.path.join(self.folder.name, "ui.sock")

    def tearDown(self):
        self.folder.cleanup()

    def serve(self):
        todos = todo.TodoList(self.store)
        thread = threading.Thread(target=ui.serve, args=(lambda page: todo.TodoPage(todos, page), self.address),
                                  daemon=True)
        thread.start()
        view = ViewStub(self.address)
        self.assertEqual(view.receive()["type"], "hello")
        page = view.receive()
        self.assertEqual(page["title"], "To-do")
        return thread, view, page["root"]

    def stored(self):
        with open(self.store, encoding="utf-8") as file:
            return json.load(file)["items"]

    def updates(self, view, count):
        return {message["id"]: message["props"] for message in (view.receive() for _ in range(count))}

    def test_add_tick_delete_and_quit(self):
        thread, view, root = self.serve()
        self.assertEqual(find(root, "items")["children"][0]["value"], "Nothing to do.")

        view.event("new", "submit", "  Buy milk ")
        changed = self.updates(view, 3)
        self.assertEqual(changed["new"], {"value": ""})
        self.assertEqual(changed["count"], {"value": "1 of 1 left"})
        [row] = changed["items"]["children"]
        self.assertEqual(row["children"][0]["label"], "Buy milk")
        self.assertEqual(self.stored(), [{"text": "Buy milk", "done": False}])

        # Typed, then added with the button; blank input adds nothing.
        view.event("new", "change", "Call Ada")
        view.event("add", "click")
        self.updates(view, 3)
        view.event("new", "submit", "   ")
        view.event("done-1", "change", True)
        self.assertEqual(self.updates(view, 1)["count"], {"value": "1 of 2 left"})
        self.assertEqual(self.stored(), [{"text": "Buy milk", "done": True}, {"text": "Call Ada", "done": False}])

        view.event("clear", "click")
        self.assertEqual(len(self.updates(view, 2)["items"]["children"]), 1)
        view.event("delete-2", "click")
        self.updates(view, 2)
        self.assertEqual(self.stored(), [])

        view.event("quit", "click")
        thread.join(5)
        self.assertFalse(thread.is_alive())
        view.close()

    def test_the_list_is_kept_between_runs(self):
        with open(self.store, "w", encoding="utf-8") as file:
            json.dump({"items": [{"text": "Water the plants", "done": True}]}, file)
        thread, view, root = self.serve()
        [row] = find(root, "items")["children"]
        self.assertEqual((row["children"][0]["label"], row["children"][0]["value"]), ("Water the plants", True))
        self.assertEqual(find(root, "count")["value"], "0 of 1 left")
        view.event("quit", "click")
        thread.join(5)
        view.close()

    def test_a_damaged_store_is_set_aside(self):
        with open(self.store, "w", encoding="utf-8") as file:
            file.write("{not json")
        with open(os.devnull, "w") as quiet:
            import contextlib
            with contextlib.redirect_stderr(quiet):
                todos = todo.TodoList(self.store)
        self.assertEqual(todos.items, [])
        with open(self.store + ".damaged", encoding="utf-8") as file:
            self.assertEqual(file.read(), "{not json")


if __name__ == "__main__":
    unittest.main()
