"""App against a Tkinter program showing the same form and the same table,
under Xvfb, in one run; prints the figures and their ratios.

    python3 bench/app/app_bench.py --build build [--runs 5] [--rows 50000]
                                   [--large-rows 1000000]

Time to first paint: from starting the process to its window being shown
with the form (median and fastest of interleaved runs, after one warm-up run
each).
Table: first display is from the program sending its rows to the window
being shown with them; sort and filter are timed from the program's request
to the view's answer (App) or around the Treeview calls and the idle tasks
they cause (Tk); resident memory is the process's own, the program's rows
included (App runs the program inside its own process).
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import bench_data  # noqa: E402

PYTHON = "/usr/bin/python3"


class Display:
    """An Xvfb server on a display of its own."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.name = ":" + pipe.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


def install_app(build, folder, program):
    """App with `program` packed beside it, as the launcher finds it."""
    os.makedirs(folder)
    shutil.copy2(os.path.join(build, "launcher", "App"), os.path.join(folder, "App"))
    stage = os.path.join(folder, "program")
    shutil.copytree(os.path.join(HERE, program), stage)
    shutil.copy2(os.path.join(HERE, "bench_data.py"), stage)
    subprocess.run([os.path.join(build, "tools", "pack_app", "pack_app"), "--output",
                    os.path.join(folder, "data", "app"), "--module",
                    os.path.join(REPO, "python", "orvel_ui"), stage], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(folder, "App")


def shown(environment, title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           env=environment, capture_output=True, text=True, check=False)
    return bool(found.stdout.strip())


def run_until_shown(command, environment, title, timeout=60.0):
    """Starts command; the process and the moment its window was shown."""
    started = bench_data.now()
    process = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    while not shown(environment, title):
        if process.poll() is not None or bench_data.now() - started > timeout:
            raise RuntimeError(f"{command[0]} showed no window titled {title!r}")
        time.sleep(0.005)
    return process, started, bench_data.now()


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def first_paint(app, environment, runs):
    commands = {"App": [app], "Tk": [PYTHON, os.path.join(HERE, "tk_form.py")]}
    times = {name: [] for name in commands}
    for run in range(runs + 1):  # the first of each is a warm-up
        order = list(commands) if run % 2 == 0 else list(reversed(commands))
        for name in order:
            process, started, painted = run_until_shown(commands[name], environment,
                                                        bench_data.FORM_TITLE)
            stop(process)
            if run > 0:
                times[name].append(painted - started)
    return ({name: min(values) for name, values in times.items()},
            {name: statistics.median(values) for name, values in times.items()})


def table_run(command, environment, rows, timeout):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(environment, BENCH_RESULT=out.name, BENCH_ROWS=str(rows))
        process, _, displayed = run_until_shown(command, env, bench_data.TABLE_TITLE, timeout)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            stop(process)
            raise RuntimeError(f"{command[0]} did not finish its table steps")
        with open(out.name, encoding="utf-8") as source:
            result = json.load(source)
    result["first_display"] = displayed - result["sent"]
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the CMake build folder with App")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=50000)
    parser.add_argument("--large-rows", type=int, default=1000000)
    arguments = parser.parse_args()

    display = Display()
    scratch = tempfile.TemporaryDirectory()
    try:
        home = os.path.join(scratch.name, "home")
        os.makedirs(home)
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("XDG_", "ORVEL_"))}
        environment.update(HOME=home, DISPLAY=display.name, QT_QPA_PLATFORM="xcb",
                           PYTHONPATH=HERE, PYTHONDONTWRITEBYTECODE="1")
        form_app = install_app(arguments.build, os.path.join(scratch.name, "form"), "app_form")
        table_app = install_app(arguments.build, os.path.join(scratch.name, "table"), "app_table")

        fastest, paint = first_paint(form_app, environment, arguments.runs)
        app_table = table_run([table_app], environment, arguments.rows, 120)
        tk_table = table_run([PYTHON, os.path.join(HERE, "tk_table.py")], environment,
                             arguments.rows, 300)
        large = table_run([table_app], environment, arguments.large_rows, 600)
    finally:
        display.close()
        scratch.cleanup()

    def line(name, app, tk, unit, target):
        ratio = f"{app / tk:5.2f}x" if tk else "    -"
        reference = f"{tk * (1000 if unit == 'ms' else 1):9.0f}" if tk else "        -"
        value = app * (1000 if unit == "ms" else 1)
        print(f"{name:<34}{value:9.0f} {reference} {unit:<3} {ratio}   {target}")

    mib = 1 << 20
    print(f"{'':<34}{'App':>9} {'Tk':>9}      ratio   target")
    line("first paint, form (median)", paint["App"], paint["Tk"], "ms", "<= 1.0x Tk")
    line("first paint, form (fastest)", fastest["App"], fastest["Tk"], "ms", "")
    rows = f"{arguments.rows:,} rows"
    line(f"{rows}: first display", app_table["first_display"], tk_table["first_display"], "ms",
         "<= 1000 ms")
    line(f"{rows}: all rows in the view", app_table["all_rows"], 0, "ms", "")  # since sent
    line(f"{rows}: sort by a text column", app_table["sort_text"], tk_table["sort_text"], "ms",
         "<= 150 ms")
    line(f"{rows}: sort by a number column", app_table["sort_number"], tk_table["sort_number"],
         "ms", "<= 150 ms")
    line(f"{rows}: filter", app_table["filter"], tk_table["filter"], "ms", "<= 100 ms")
    line(f"{rows}: resident memory", app_table["resident_bytes"] / mib,
         tk_table["resident_bytes"] / mib, "MiB", "<= 1.2x Tk")
    large_rows = f"{arguments.large_rows:,} rows"
    scrolls = [value for key, value in large.items()
               if key.startswith("scroll_") and not key.endswith("_shown")]
    line(f"{large_rows}: first display", large["first_display"], 0, "ms", "")
    line(f"{large_rows}: all rows in the view", large["all_rows"], 0, "ms", "")
    line(f"{large_rows}: scroll, slowest of {len(scrolls)}", max(scrolls), 0, "ms",
         "no visible stall (<= 100 ms)")
    line(f"{large_rows}: sort by a text column", large["sort_text"], 0, "ms", "")
    line(f"{large_rows}: filter", large["filter"], 0, "ms", "")
    line(f"{large_rows}: resident memory", large["resident_bytes"] / mib, 0, "MiB", "")
    if app_table["filter_shown"] != tk_table["filter_shown"]:
        print(f"note: the filter showed {app_table['filter_shown']} rows in App and "
              f"{tk_table['filter_shown']} in Tk")


if __name__ == "__main__":
    main()
