import os
import tempfile
import threading
import unittest

import orvel_ui as ui
from orvel_ui import protocol
from view_stub import ViewStub, find


class ProtocolTest(unittest.TestCase):
    def test_decode_accepts_hello_and_events(self):
        self.assertEqual(protocol.decode(b'{"type":"hello","version":1}')["version"], 1)
        event = protocol.decode(b'{"type":"event","id":"add","event":"click"}')
        self.assertEqual((event["id"], event["event"]), ("add", "click"))

    def test_decode_refuses_bad_lines(self):
        for line in [b"nope", b"[]", b'{"id":"x"}', b'{"type":"boom"}', b'{"type":"hello"}',
                     b'{"type":"event","id":3,"event":"click"}', b"\xff\xfe"]:
            with self.subTest(line=line), self.assertRaises(ui.ProtocolError):
                protocol.decode(line)

    def test_encode_is_one_compact_line(self):
        line = protocol.encode(protocol.update("t", {"value": "a\nb \u2026"}))
        self.assertTrue(line.endswith(b"\n"))
        self.assertEqual(line.count(b"\n"), 1)
        self.assertIn("\u2026".encode(), line)

    def test_line_reader_joins_splits_and_drops_overlong_lines(self):
        reader = protocol.LineReader(max_line_bytes=8)
        self.assertEqual(reader.feed(b"ab"), [])
        self.assertEqual(reader.feed(b"c\r\nde\n"), [b"abc", b"de"])
        self.assertEqual(reader.feed(b"0123456789"), [])
        self.assertEqual(reader.feed(b"more\nok\n"), [b"ok"])

    def test_controls_to_json(self):
        tree = ui.Column([ui.Text("hi", size=20), ui.Progress(), ui.Checkbox("Milk", True, id="c")],
                         spacing=4).to_json()
        self.assertEqual(tree, {"type": "column", "spacing": 4, "children": [
            {"type": "text", "value": "hi", "size": 20},
            {"type": "progress", "value": None},
            {"type": "checkbox", "id": "c", "label": "Milk", "value": True}]})


class ServeTest(unittest.TestCase):
    """serve() against a stand-in view over a real socket."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.address = os.path.join(self.folder.name, "ui.sock")
        self.connects = []
        self.disconnects = []
        self.thread = None

    def tearDown(self):
        if self.thread is not None:
            self.thread.join(5)
            self.assertFalse(self.thread.is_alive(), "serve() did not return")
        self.folder.cleanup()

    def start(self, on_connect, **options):
        def connected(page):
            self.connects.append(page)
            on_connect(page)

        self.thread = threading.Thread(
            target=ui.serve, args=(connected, self.address),
            kwargs=dict(on_disconnect=self.disconnects.append, **options), daemon=True)
        self.thread.start()

    def counter(self, page):
        count = ui.Text("0", id="count")

        def increment(event):
            page.update(count, value=str(int(count.props["value"]) + 1))

        field = ui.TextField(id="name")
        page.show(ui.Row([count, ui.Button("+1", on_click=increment), field,
                          ui.Button("Quit", id="quit", on_click=lambda event: page.quit())]),
                  title="Counter")

    def test_page_events_updates_and_quit(self):
        self.start(self.counter)
        view = ViewStub(self.address)
        self.assertEqual(view.receive(), {"type": "hello", "version": 1})
        view.send({"type": "hello", "version": 1})
        page = view.receive()
        self.assertEqual((page["type"], page["title"]), ("page", "Counter"))
        # The button with a handler and no id got one of its own.
        button_id = page["root"]["children"][1]["id"]
        view.event(button_id, "click")
        self.assertEqual(view.receive(), {"type": "update", "id": "count", "props": {"value": "1"}})
        # Bad lines and unknown ids are passed over; the page goes on.
        view.send(b"garbage")
        view.event("ghost", "click")
        view.event("name", "change", "Ada")
        view.event(button_id, "click")
        self.assertEqual(view.receive()["props"], {"value": "2"})
        self.assertEqual(self.connects[0].find("name").props["value"], "Ada")

        view.event("quit", "click")
        self.thread.join(5)
        self.assertFalse(self.thread.is_alive())
        self.assertFalse(os.path.exists(self.address), "socket file left behind")
        view.close()

    def test_a_view_that_comes_back_gets_a_new_page(self):
        self.start(self.counter)
        first = ViewStub(self.address)
        first.receive()
        first.receive()
        first.close()
        second = ViewStub(self.address)
        self.assertEqual(second.receive()["type"], "hello")
        self.assertEqual(second.receive()["type"], "page")
        self.assertEqual(len(self.connects), 2)
        second.event("quit", "click")
        self.thread.join(5)
        self.assertEqual(self.disconnects, self.connects[:1])
        second.close()

    def test_ends_when_the_view_has_gone_for_good(self):
        self.start(self.counter, reconnect_grace=0.2)
        view = ViewStub(self.address)
        view.receive()
        view.close()
        self.thread.join(5)
        self.assertFalse(self.thread.is_alive())

    def test_a_failing_handler_leaves_the_page_usable(self):
        def page_with_bug(page):
            def broken(event):
                raise RuntimeError("bug in the program")
            page.show(ui.Row([ui.Button("Bad", id="bad", on_click=broken),
                              ui.Button("Quit", id="quit", on_click=lambda event: page.quit())]))

        self.start(page_with_bug)
        view = ViewStub(self.address)
        view.receive()
        view.receive()
        with open(os.devnull, "w") as quiet:
            import contextlib
            with contextlib.redirect_stderr(quiet):
                view.event("bad", "click")
                view.event("quit", "click")
                self.thread.join(5)
        self.assertFalse(self.thread.is_alive())
        view.close()

    def test_replacing_children_updates_the_ids(self):
        def lists(page):
            items = ui.Column([ui.Checkbox("a", id="a")], id="items")

            def replace(event):
                page.update(items, children=[ui.Checkbox("b", id="b")])

            page.show(ui.Column([items, ui.Button("Swap", id="swap", on_click=replace)]))

        self.start(lists, reconnect_grace=0.1)
        view = ViewStub(self.address)
        view.receive()
        view.receive()
        view.event("swap", "click")
        update = view.receive()
        self.assertEqual(update["props"]["children"], [{"type": "checkbox", "id": "b", "label": "b",
                                                        "value": False}])
        self.assertIsNone(self.connects[0].find("a"))
        self.assertIsNotNone(self.connects[0].find("b"))
        view.close()

    def test_a_stale_socket_file_is_replaced(self):
        import socket
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(self.address)
        stale.close()
        self.start(self.counter, reconnect_grace=0.1)
        view = ViewStub(self.address)
        self.assertEqual(view.receive()["type"], "hello")
        view.close()


if __name__ == "__main__":
    unittest.main()
