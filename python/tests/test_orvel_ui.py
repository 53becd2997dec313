import ast
import contextlib
import inspect
import io
import os
import pathlib
import tempfile
import threading
import time
import unittest

import orvel_ui as ui
from orvel_ui import controls as controls_module
from orvel_ui import protocol
from view_stub import ViewStub, find


class ProtocolTest(unittest.TestCase):
    def test_decode_accepts_hello_and_events(self):
        self.assertEqual(protocol.decode(b'{"type":"hello","version":1}')["version"], 1)
        event = protocol.decode(b'{"type":"event","id":"add","event":"click"}')
        self.assertEqual((event["id"], event["event"]), ("add", "click"))

    def test_decode_refuses_bad_lines(self):
        for line in [b"nope", b"[]", b'{"id":"x"}', b'{"type":"boom"}', b'{"type":"hello"}',
                     b'{"type":"event","id":3,"event":"click"}', b"\xff\xfe",
                     b"[" * 100_000 + b"]" * 100_000, b'{"type":"hello","version":' + b"9" * 5000 + b"}"]:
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

    def test_decode_accepts_the_theme(self):
        self.assertTrue(protocol.decode(b'{"type":"theme","dark":true}')["dark"])
        with self.assertRaises(ui.ProtocolError):
            protocol.decode(b'{"type":"theme","dark":"yes"}')

    def test_controls_to_json(self):
        tree = ui.Column([ui.Text("hi", size=20), ui.Progress(), ui.Checkbox("Milk", True, id="c")],
                         spacing=4).to_json()
        # Controls made without an id get one of their own, unique and
        # marked by a leading "_".
        ids = [tree.pop("id")] + [child.pop("id") for child in tree["children"][:2]]
        self.assertEqual(len(set(ids)), 3)
        self.assertTrue(all(each.startswith("_") for each in ids), ids)
        self.assertEqual(tree, {"type": "column", "spacing": 4, "children": [
            {"type": "text", "value": "hi", "size": 20},
            {"type": "progress", "value": None},
            {"type": "checkbox", "id": "c", "label": "Milk", "value": True}]})


class ControlPropertiesTest(unittest.TestCase):
    def test_unknown_keywords_raise_type_error_naming_them(self):
        cases = [(ui.Text, ("hi",), "colour"), (ui.Text, ("hi",), "bold"),
                 (ui.Button, ("Go",), "onclick"), (ui.Checkbox, ("a",), "on_submit"),
                 (ui.Column, ([],), "scrol"), (ui.Table, (), "on_click"),
                 (ui.Slider, (), "maximum"), (ui.Grid, ([],), "rows")]
        for cls, args, keyword in cases:
            with self.subTest(cls=cls.__name__, keyword=keyword):
                with self.assertRaisesRegex(TypeError, repr(keyword)):
                    cls(*args, **{keyword: 1})

    def test_handlers_can_be_set_after_construction(self):
        button = ui.Button("Go")
        clicked = lambda event: None
        button.on_click = clicked
        self.assertIs(button.handlers["click"], clicked)
        self.assertIs(button.on_click, clicked)
        button.on_click = None
        self.assertEqual(button.handlers, {})
        with self.assertRaises(TypeError):
            button.on_click = "not callable"


class TypeStubTest(unittest.TestCase):
    """The stubs editors read must name what the module really takes."""

    @staticmethod
    def stub(name):
        folder = os.path.dirname(ui.__file__)
        with open(os.path.join(folder, name), encoding="utf-8") as source:
            tree = ast.parse(source.read())
        return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}

    def test_the_package_says_it_is_typed(self):
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(ui.__file__), "py.typed")))

    def test_each_control_stub_takes_its_real_properties_and_handlers(self):
        classes = self.stub("controls.pyi")
        controls = [getattr(ui, name) for name in ui.__all__
                    if isinstance(getattr(ui, name), type) and issubclass(getattr(ui, name), ui.Control)
                    and getattr(ui, name).type]
        self.assertEqual(len(controls), 17)
        for control in controls:
            with self.subTest(control=control.__name__):
                init = next(node for node in classes[control.__name__].body
                            if isinstance(node, ast.FunctionDef) and node.name == "__init__")
                stubbed = [(arg.arg, "positional") for arg in init.args.args[1:]]
                stubbed += [(arg.arg, "keyword") for arg in init.args.kwonlyargs]
                # The runtime signature is the stub's, parameter for parameter:
                # what an editor offers is what the call takes.
                real = [(name, "keyword" if parameter.kind is parameter.KEYWORD_ONLY
                         else "positional")
                        for name, parameter in inspect.signature(control.__init__).parameters.items()
                        if name != "self"]
                self.assertEqual(real, stubbed)
                expected = {name for name, kind in real if kind == "positional"}
                expected |= set(control.properties) | set(controls_module._COMMON)
                expected |= {"id"} | {"on_" + event for event in control.events + ("key",)}
                self.assertEqual({name for name, _ in real}, expected)

    def test_the_page_stub_names_only_real_methods(self):
        page = self.stub("server.pyi")["Page"]
        for node in page.body:
            if isinstance(node, ast.FunctionDef):
                with self.subTest(method=node.name):
                    self.assertTrue(callable(getattr(ui.Page, node.name, None)))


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
        self.assertEqual(view.receive(), {"type": "hello", "version": ui.PROTOCOL_VERSION})
        view.send({"type": "hello", "version": 1})
        page = view.receive()
        self.assertEqual((page["type"], page["title"]), ("page", "Counter"))
        # The button with a handler and no id got one of its own.
        button_id = page["root"]["children"][1]["id"]
        view.event(button_id, "click")
        self.assertEqual(view.receive(), {"type": "update", "id": "count", "props": {"value": "1"}})
        # Bad lines and unknown ids are passed over; the page goes on.
        view.send(b"garbage")
        view.send(b"[" * 100_000 + b"]" * 100_000)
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
        log = io.StringIO()
        with contextlib.redirect_stderr(log):
            view.event("bad", "click")
            # The author sees the fault in the window, the traceback in the log.
            self.assertEqual(view.receive(), {
                "type": "error",
                "text": "RuntimeError: bug in the program (traceback in the console log)"})
            view.event("quit", "click")
            self.thread.join(5)
        self.assertFalse(self.thread.is_alive())
        self.assertIn("Traceback", log.getvalue())
        self.assertIn("bug in the program", log.getvalue())
        view.close()

    def test_controls_without_ids_can_be_updated_from_workers(self):
        # A progress bar and its label updated from a worker thread, as a
        # long job would; then an update of a control that is not shown,
        # which fails loudly in the window as well as in the worker.
        def job(page):
            bar, label = ui.Progress(0), ui.Text("0 %")
            page.show(ui.Column([bar, label]))

            def work():
                page.update(bar, value=0.5)
                page.update(label, value="50 %")
                page.update(ui.Text("stray"), value="x")

            page.run_thread(work)

        log = io.StringIO()
        with contextlib.redirect_stderr(log):
            self.start(job, reconnect_grace=0.1)
            view = ViewStub(self.address)
            view.receive()
            shown = view.receive()["root"]["children"]
            self.assertEqual(view.receive(), {"type": "update", "id": shown[0]["id"],
                                              "props": {"value": 0.5}})
            self.assertEqual(view.receive(), {"type": "update", "id": shown[1]["id"],
                                              "props": {"value": "50 %"}})
            error = view.receive()
            self.assertEqual(error["type"], "error")
            self.assertRegex(error["text"], r"^ValueError: Text\(id='_c\d+'.*is not on this page")
            view.close()
            self.thread.join(5)
        self.assertIn("ValueError", log.getvalue())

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

    def test_a_handler_set_after_showing_is_called(self):
        def late(page):
            button = ui.Button("Quit")
            page.show(ui.Row([button]))
            button.on_click = lambda event: page.quit()

        self.start(late)
        view = ViewStub(self.address)
        view.receive()
        button_id = view.receive()["root"]["children"][0]["id"]
        view.event(button_id, "click")
        self.thread.join(5)
        self.assertFalse(self.thread.is_alive())
        view.close()

    def test_timers_run_on_the_serving_thread_unless_cancelled(self):
        ran = []

        def timed(page):
            page.show(ui.Text("waiting"))
            cancelled = page.after(50, ran.append, "cancelled")
            cancelled.cancel()
            page.after(100, lambda: (ran.append(threading.current_thread()), page.quit()))

        self.start(timed)
        view = ViewStub(self.address)
        view.receive()
        view.receive()
        self.thread.join(5)
        self.assertFalse(self.thread.is_alive())
        self.assertEqual(ran, [self.thread])
        view.close()

    def test_focus_field_errors_and_scrolling_to_a_row(self):
        def form(page):
            name = ui.TextField()
            table = ui.Table([{"key": "t", "title": "Title"}], [{"key": "r1", "t": "One"}])
            page.show(ui.Column([name, table]))
            page.focus(name)
            page.set_error(name, "A title is needed")
            page.set_error(name, "")
            page.scroll_to(table, "r1")
            with self.assertRaises(ValueError):
                page.focus(ui.TextField())

        log = io.StringIO()
        with contextlib.redirect_stderr(log):
            self.start(form, reconnect_grace=0.1)
            view = ViewStub(self.address)
            view.receive()
            shown = view.receive()["root"]["children"]
            field, table = shown[0]["id"], shown[1]["id"]
            self.assertEqual(view.receive(), {"type": "update", "id": field, "props": {"focus": True}})
            self.assertEqual(view.receive(), {"type": "update", "id": field,
                                              "props": {"error": "A title is needed"}})
            self.assertEqual(view.receive(), {"type": "update", "id": field,
                                              "props": {"error": None}})
            self.assertEqual(view.receive(), {"type": "update", "id": table,
                                              "props": {"scroll_to": "r1"}})
            self.assertEqual(view.receive()["type"], "error")  # the stray focus()
            view.close()
            self.thread.join(5)

    def test_updates_from_worker_threads_arrive_whole(self):
        payload = "x" * 100_000
        count = 100

        def busy_page(page):
            text = ui.Text("", id="t")
            page.show(ui.Column([text]))

            def work():
                for _ in range(count):
                    page.update(text, value=payload)

            workers = [page.run_thread(work) for _ in range(2)]
            page.run_thread(lambda: ([w.join() for w in workers], page.call_soon(page.quit)))

        self.start(busy_page)
        # A slow reader: the socket fills and long lines go out in pieces.
        view = ViewStub(self.address, chunk_bytes=8192, read_delay=0.0005)
        view.receive()
        view.receive()
        for _ in range(2 * count):
            self.assertEqual(view.receive()["props"]["value"], payload)  # raises on a torn line
        self.thread.join(5)
        self.assertFalse(self.thread.is_alive())
        view.close()

    def test_call_soon_runs_on_the_serving_thread(self):
        ran_on = []

        def page_with_worker(page):
            def back_on_page():
                ran_on.append(threading.current_thread())
                page.quit()
            page.run_thread(lambda: page.call_soon(back_on_page))

        self.start(page_with_worker)
        view = ViewStub(self.address)
        view.receive()
        self.thread.join(5)
        self.assertEqual(ran_on, [self.thread])
        view.close()

    def test_a_second_view_is_told_the_app_is_busy(self):
        self.start(self.counter, reconnect_grace=5)
        first = ViewStub(self.address)
        first.receive()
        first.receive()
        second = ViewStub(self.address)
        self.assertEqual(second.receive()["type"], "busy")
        with self.assertRaises(EOFError):
            second.receive()
        second.close()
        # The first view keeps its page; once it has gone, a new one is served.
        first.event("name", "change", "still here")
        first.close()
        third = ViewStub(self.address)
        self.assertEqual(third.receive()["type"], "hello")
        third.receive()
        third.event("quit", "click")
        self.thread.join(5)
        self.assertEqual(len(self.connects), 2)
        self.assertEqual(self.connects[0].find("name").props["value"], "still here")
        third.close()

    def handshake(self, view):
        view.receive()  # hello
        view.send({"type": "hello", "version": 2})
        view.send({"type": "theme", "dark": True})
        return view.receive()

    def test_table_rows_change_by_key(self):
        def library(page):
            table = ui.Table([{"key": "file", "title": "File"}],
                             [{"key": "a", "file": "a.wav"}, {"key": "b", "file": "b.wav"}], id="t")
            page.show(table)
            table.on_select = lambda event: (
                page.upsert_rows(table, [{"key": "b", "file": "B.wav"}, {"key": "c", "file": "c"}]),
                page.remove_rows(table, ["a"]),
                page.quit())

        self.start(library)
        view = ViewStub(self.address)
        self.handshake(view)
        view.event("t", "select", ["b"])
        # Rows go as lists: the key, then the cells in the columns' order.
        self.assertEqual(view.receive()["props"], {"upsert_rows": [["b", "B.wav"], ["c", "c"]]})
        self.assertEqual(view.receive()["props"], {"remove_rows": ["a"]})
        self.thread.join(5)
        table = self.connects[0].find("t")
        self.assertEqual(table.props["rows"],
                         [{"key": "b", "file": "B.wav"}, {"key": "c", "file": "c"}])
        self.assertEqual(table.props["selected"], ["b"])
        view.close()

    def test_the_users_column_layout_reaches_the_handler_and_the_props(self):
        layouts = []

        def library(page):
            table = ui.Table([{"key": "a", "title": "A"}, {"key": "b", "title": "B"}], id="t",
                             user_columns=True, layout={"order": ["b", "a"], "hidden": []},
                             on_layout=lambda event: (layouts.append(event.value), page.quit()))
            page.show(table)

        self.start(library)
        view = ViewStub(self.address)
        shown = self.handshake(view)["root"]
        self.assertEqual((shown["user_columns"], shown["layout"]),
                         (True, {"order": ["b", "a"], "hidden": []}))
        view.event("t", "layout", {"order": ["a", "b"], "hidden": ["b"]})
        self.thread.join(5)
        self.assertEqual(layouts, [{"order": ["a", "b"], "hidden": ["b"]}])
        self.assertEqual(self.connects[0].find("t").props["layout"], layouts[0])
        view.close()

    def test_long_tables_go_in_batches_and_filters_are_the_views(self):
        total = 2 * ui.server.ROWS_PER_MESSAGE + 10
        counts = []

        def library(page):
            rows = [{"key": str(i), "n": i, "name": f"track {i}"} for i in range(total)]
            table = ui.Table([{"key": "name", "title": "Name"}, {"key": "n", "title": "N"}],
                             rows, id="t", on_filter=lambda event: counts.append(event.value))
            page.show(ui.Column([table]))
            page.filter_table(table, "track 1", where=[{"column": "n", "op": "<", "value": 20}])
            page.filter_table(table)

        self.start(library, reconnect_grace=0.1)
        view = ViewStub(self.address)
        first = self.handshake(view)["root"]["children"][0]
        self.assertEqual(len(first["rows"]), ui.server.ROWS_PER_MESSAGE)
        self.assertEqual(first["rows"][3], ["3", "track 3", 3])
        sent = first["rows"]
        while len(sent) < total:
            sent += view.receive()["props"]["upsert_rows"]
        self.assertEqual([row[0] for row in sent], [str(i) for i in range(total)])
        self.assertEqual(view.receive()["props"],
                         {"filter": {"text": "track 1",
                                     "where": [{"column": "n", "op": "<", "value": 20}]}})
        self.assertEqual(view.receive()["props"], {"filter": None})
        view.event("t", "filter", {"shown": 11, "total": total})
        deadline = time.monotonic() + 5
        while not counts and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(counts, [{"shown": 11, "total": total}])
        view.close()

    def test_window_menus_dialogs_and_theme(self):
        answers, themes, clicks = [], [], []

        def app(page):
            page.on_theme = lambda event: themes.append(event.value)
            page.window(title="Library", min_width=400, menu=[
                ui.Menu("File", [ui.MenuItem("Open", lambda event: clicks.append("open"),
                                             id="open", shortcut="Ctrl+O"), ui.SEPARATOR])],
                shortcuts=[ui.Shortcut("F5", lambda event: clicks.append(event.value),
                                       id="reload")])
            page.show(ui.Text("x"))
            page.confirm("Sure?", lambda event: (answers.append(event.value), page.quit()),
                         ok="Yes", destructive=True)

        self.start(app)
        view = ViewStub(self.address)
        window = self.handshake(view)
        self.assertEqual(window["type"], "window")
        self.assertEqual(window["menu"][0]["items"][0], {"id": "open", "text": "Open",
                                                          "enabled": True, "shortcut": "Ctrl+O"})
        self.assertEqual(window["menu"][0]["items"][1], {"separator": True})
        self.assertEqual(window["shortcuts"], [{"id": "reload", "keys": "F5"}])
        self.assertEqual(view.receive()["type"], "page")
        dialog = view.receive()
        self.assertEqual((dialog["type"], dialog["kind"], dialog["ok"], dialog["destructive"]),
                         ("dialog", "confirm", "Yes", True))
        view.event("open", "click", False)
        view.event("reload", "key", "F5")
        view.event(dialog["id"], "answer", True)
        self.thread.join(5)
        self.assertEqual((answers, themes, clicks), ([True], ["dark"], ["open", "F5"]))
        view.close()

    def test_opening_a_file_answers_its_handler_and_a_refusal_is_named(self):
        answers = []

        def app(page):
            page.show(ui.Button("Quit", id="quit", on_click=lambda event: page.quit()))
            page.open(pathlib.Path("/music/a track.mp3"), on_answer=answers.append)
            page.open("ftp://host/file")  # no handler: a refusal goes to the window

        self.start(app)
        view = ViewStub(self.address)
        self.handshake(view)  # the page
        opened, refused = view.receive(), view.receive()
        self.assertEqual((opened["type"], opened["target"]), ("open", "/music/a track.mp3"))
        self.assertEqual(refused["target"], "ftp://host/file")
        view.event(opened["id"], "answer", {"opened": True})
        view.event(refused["id"], "answer", {"opened": False, "error": "not a file or link"})
        self.assertEqual(view.receive(), {"type": "error", "text": "not a file or link"})
        view.event("quit", "click")
        self.thread.join(5)
        self.assertEqual([event.value for event in answers], [{"opened": True}])
        view.close()

    def test_close_requests_ask_the_program(self):
        def app(page):
            page.show(ui.Button("Quit", id="quit", on_click=lambda event: page.quit()))
            asked = []

            def on_close(event):
                asked.append(event)
                return len(asked) > 1  # veto the first request only

            page.on_close = on_close

        self.start(app)
        view = ViewStub(self.address)
        view.receive()
        self.assertEqual(view.receive()["type"], "page")
        self.assertEqual(view.receive(), {"type": "window", "confirm_close": True})
        for allowed in (False, True):
            view.event("window", "close")
            self.assertEqual(view.receive(), {"type": "close", "allow": allowed})
        view.event("quit", "click")
        self.thread.join(5)
        view.close()

    def test_the_socket_file_is_private_whatever_the_umask(self):
        seen = []
        previous = os.umask(0)
        try:
            self.start(lambda page: (seen.append(os.stat(self.address).st_mode & 0o777),
                                     page.quit()))
            view = ViewStub(self.address)
            view.receive()
            self.thread.join(5)
            view.close()
        finally:
            os.umask(previous)
        self.assertEqual(seen, [0o600])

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
