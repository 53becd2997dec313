# Bootstrap of the application's Python program. The launcher fills in the
# console log path, the module name and the argument list, then runs this
# inside its own process.
import os
import runpy
import socket
import sys
import threading
import traceback

os.environ["CRYPTOGRAPHY_OPENSSL_NO_LEGACY"] = "1"
os.environ["OPENBLAS_NUM_THREADS"] = "1"


def _install_native_library_lookup():
    # Native libraries ship beside the program on mobile platforms; ctypes
    # looks there first.
    import ctypes
    import ctypes.util

    android_library_dir = os.environ.get("ANDROID_NATIVE_LIBRARY_DIR")

    def lookup(name):
        if not name:
            return None
        if os.path.exists(name):
            # The dynamic loader never looks in the current folder for a name
            # without a folder part: hand it the path of the file found here.
            return name if os.sep in name else os.path.abspath(name)
        if sys.platform == "ios":
            base = os.path.dirname(sys.executable)
            candidates = [f"Frameworks/{name}.framework/{name}", f"Frameworks/lib{name}.framework/lib{name}"]
        elif android_library_dir:
            base = android_library_dir
            candidates = [f"lib{name}.so", f"{name}.so", name]
        else:
            return None
        for candidate in candidates:
            path = os.path.join(base, candidate)
            if os.path.exists(path):
                return path
        return None

    previous_find_library = ctypes.util.find_library

    def find_library(name):
        return lookup(name) or previous_find_library(name)

    ctypes.util.find_library = find_library

    previous_cdll_init = ctypes.CDLL.__init__

    def cdll_init(self, name, *args, **kwargs):
        found = lookup(name)
        previous_cdll_init(self, found if found else name, *args, **kwargs)

    ctypes.CDLL.__init__ = cdll_init


_install_native_library_lookup()

# The console log is the user's alone (0600), whatever the umask, and a link
# in its place is not followed.
_console_flags = os.O_RDWR | os.O_CREAT | os.O_TRUNC | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_CLOEXEC", 0)
_console_fd = os.open("{outLogFilename}", _console_flags, 0o600)
os.fchmod(_console_fd, 0o600)
_console_log = open(_console_fd, "w+", buffering=1)

_callback_address = os.environ["ORVEL_PYTHON_CALLBACK_SOCKET_ADDR"]
if ":" in _callback_address:
    _host, _port = _callback_address.split(":", 1)
    _callback = socket.create_connection((_host, int(_port)))
else:
    _callback = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    _callback.connect(_callback_address)



class _LiveConsole:
    # The console log, and a copy of everything written to it on the
    # launcher's standard output: with --debug the author sees the program's
    # output and tracebacks as they happen, between the launcher's own lines.
    # The copy goes out in whole lines (print writes a text and its line end
    # apart), so that the launcher's lines never land inside one.

    def __init__(self, log, live):
        self._log = log
        self._live = live
        self._pending = ""
        self._lock = threading.Lock()

    def write(self, text):
        written = self._log.write(text)
        with self._lock:
            self._pending += text
            lines, end, self._pending = self._pending.rpartition("\n")
            if end:
                self._copy(lines + end)
        return written

    def flush(self):
        self._log.flush()
        with self._lock:
            pending, self._pending = self._pending, ""
            if pending:
                self._copy(pending)

    def _copy(self, text):
        try:
            self._live.write(text)
            self._live.flush()
        except (OSError, ValueError):
            pass  # a closed terminal must not stop the program

    def __getattr__(self, name):
        return getattr(self._log, name)


if "--debug" in {argv}:
    _console = _LiveConsole(_console_log, open(os.dup(1), "w", buffering=1, closefd=True))
else:
    _console = _console_log
sys.stdout = _console
sys.stderr = _console


_exit_reported = False


def _send_exit_code(code):
    # Tells the launcher the exit code, once: only the first report counts.
    # The console log is flushed, not closed, so that the launcher reads all
    # of it on code 100 and code still unwinding may print without failing.
    global _exit_reported
    if _exit_reported:
        return
    _exit_reported = True
    _console_log.flush()
    _callback.sendall(str(code).encode("utf-8"))
    _callback.close()


def _exit(code=0):
    # The program's sys.exit: reports the code, then stops the caller where
    # it stands, as sys.exit always does. Nothing after the call runs; the
    # launcher ends the process (or, on code 100, shows the console log).
    _send_exit_code(code)
    raise SystemExit(code)


sys.exit = _exit


def _thread_ended_by_exception(arguments):
    # exit(n), quit() or raise SystemExit(n) in a thread of the program ends
    # the program, as sys.exit(n) there does; other exceptions are printed.
    if issubclass(arguments.exc_type, SystemExit):
        code = arguments.exc_value.code if arguments.exc_value is not None else None
        _send_exit_code(0 if code is None else code)
        return
    _previous_thread_hook(arguments)


_previous_thread_hook = threading.excepthook
threading.excepthook = _thread_ended_by_exception

_failed = False
try:
    import certifi

    os.environ["REQUESTS_CA_BUNDLE"] = certifi.where()
    os.environ["SSL_CERT_FILE"] = certifi.where()
    if os.environ.get("ORVEL_PLATFORM") == "android":
        import ssl

        _create_default_context = ssl.create_default_context

        def _default_https_context(purpose=ssl.Purpose.SERVER_AUTH, *, cafile=None, capath=None, cadata=None):
            return _create_default_context(purpose, cafile=certifi.where(), capath=capath, cadata=cadata)

        ssl._create_default_https_context = _default_https_context
    sys.argv = {argv}
    runpy.run_module("{module_name}", run_name="__main__")
except SystemExit as _end:
    # raise SystemExit(n), exit(n) and quit() bypass the replaced sys.exit:
    # they end the program exactly as sys.exit(n) would.
    _send_exit_code(0 if _end.code is None else _end.code)
except Exception:
    _failed = True
    traceback.print_exc()

_send_exit_code(100 if _failed else 0)
