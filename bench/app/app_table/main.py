"""The bench's table in App: rows sent, then the view's own sort and filter
timed from the program's side, each to the view's answer (its "filter"
event, sent once the view has applied all that came before)."""

import os
import random
import sys

import orvel_ui as ui

import bench_data

ROWS = int(os.environ.get("BENCH_ROWS", "50000"))
SCROLLS = 20


def build(page):
    rows = bench_data.make_rows(ROWS)
    result = {"rows": ROWS}
    pending = []  # (name, started) of the step under way
    steps = [
        ("all_rows", lambda: page.filter_table(table)),
        ("sort_text", lambda: (page.update(table, sort={"column": "title"}),
                               page.filter_table(table))),
        ("sort_number", lambda: (page.update(table, sort={"column": "lufs", "descending": True}),
                                 page.filter_table(table))),
        ("filter", lambda: page.filter_table(table, bench_data.FILTER_TEXT)),
        ("filter_clear", lambda: page.filter_table(table)),
    ]
    keys = random.Random(7).sample(range(ROWS), SCROLLS)
    for index, key in enumerate(keys):
        steps.append((f"scroll_{index}", lambda key=key: (page.scroll_to(table, str(key)),
                                                          page.filter_table(table))))

    def next_step():
        if not steps:
            result["resident_bytes"] = bench_data.resident_bytes()
            bench_data.write_result(result)
            sys.exit(0)
        name, action = steps.pop(0)
        pending.append((name, bench_data.now()))
        action()

    def answered(event):
        name, started = pending.pop(0)
        # All rows in: from sending the first of them, as for the first display.
        result[name] = bench_data.now() - (result["sent"] if name == "all_rows" else started)
        result[name + "_shown"] = event.value["shown"]
        next_step()

    table = ui.Table(bench_data.COLUMNS, rows, selection="multi", on_filter=answered, expand=True)
    page.window(title=bench_data.TABLE_TITLE, width=1000, height=700)
    result["sent"] = bench_data.now()
    page.show(ui.Column([table], expand=True), title=bench_data.TABLE_TITLE)
    next_step()


ui.serve(build)
