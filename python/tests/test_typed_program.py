"""An author's program type-checks strictly against orvel_ui, and runs."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import threading
import unittest

import orvel_ui as ui
from view_stub import ViewStub

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "typed_program.py")


class TypedProgramTest(unittest.TestCase):
    @unittest.skipIf(importlib.util.find_spec("mypy") is None, "mypy is not installed")
    def test_mypy_strict_finds_nothing_to_fault(self):
        environment = dict(os.environ, MYPYPATH=os.path.dirname(os.path.dirname(ui.__file__)))
        with tempfile.TemporaryDirectory() as cache:
            result = subprocess.run(
                [sys.executable, "-m", "mypy", "--strict", "--cache-dir", cache, PROGRAM],
                capture_output=True, text=True, env=environment, timeout=300, check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_program_serves_its_page(self):
        found = importlib.util.spec_from_file_location("typed_program", PROGRAM)
        program = importlib.util.module_from_spec(found)
        found.loader.exec_module(program)
        with tempfile.TemporaryDirectory() as folder:
            address = os.path.join(folder, "ui.sock")
            server = threading.Thread(target=ui.serve, args=(program.build, address),
                                      kwargs={"reconnect_grace": 0.1}, daemon=True)
            server.start()
            view = ViewStub(address)
            messages = [view.receive() for _ in range(4)]
            self.assertEqual([message["type"] for message in messages],
                             ["hello", "window", "window", "page"])
            page = messages[-1]
            self.assertEqual(len(page["root"]["children"]), 7)
            view.close()
            server.join(5)
            self.assertFalse(server.is_alive())


if __name__ == "__main__":
    unittest.main()
