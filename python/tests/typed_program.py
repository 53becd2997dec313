"""A program as an author would write it against orvel_ui's types: a
validated form, a long table with a filter box and a column layout kept,
a file opened with the desktop's program, and a job with progress and a
close veto. mypy --strict must pass it (test_typed_program.py)."""

import threading
from typing import Dict, List, Optional, Union

import orvel_ui as ui

Row = Dict[str, Union[str, float]]


def song_rows(count: int) -> List[Row]:
    return [{"key": str(i), "title": f"Song {i}", "lufs": -8.0 - i % 20} for i in range(count)]


def build(page: ui.Page) -> None:
    name = ui.TextField(hint="Your name", autofocus=True)
    country = ui.Dropdown(["Germany", "France"], hint="Country")
    kept: ui.TableLayout = {"order": ["lufs", "title"], "hidden": []}
    table = ui.Table([{"key": "title", "title": "Title", "stretch": True, "elide": "end"},
                      {"key": "lufs", "title": "Loudness", "align": "end"}],
                     song_rows(1000), selection="multi", user_columns=True, layout=kept)
    shown = ui.Text("")
    progress = ui.Progress(0.0)
    running = threading.Event()

    def submit(event: ui.Event) -> None:
        page.set_error(name, None if str(event.value or "").strip() else "A name is needed")

    def search(event: ui.Event) -> None:
        loud: List[ui.TableCondition] = [{"column": "lufs", "op": ">", "value": -12}]
        page.filter_table(table, str(event.value), columns=["title"], where=loud)

    def filtered(event: ui.Event) -> None:
        page.update(shown, value=f"{event.value['shown']} of {event.value['total']}")

    def job() -> None:
        running.set()
        for step in range(10):
            page.update(progress, value=step / 10)
        running.clear()

    def closing(event: ui.Event) -> Optional[bool]:
        return not running.is_set()

    def opened(event: ui.Event) -> None:
        if not event.value["opened"]:
            page.show_error(str(event.value["error"]))

    name.on_submit = submit
    table.on_filter = filtered
    table.on_layout = lambda event: kept.update(event.value)
    table.on_activate = lambda event: page.open(f"/music/{event.value}.mp3", on_answer=opened)
    filter_box = ui.TextField(hint="Filter", on_change=search)
    page.on_close = closing
    page.window(title="Typed", width=640, height=480)
    page.show(ui.Column([name, country, filter_box, table, shown, progress,
                         ui.Button("Start", on_click=lambda event: page.run_thread(job))]))
    page.after(100, page.scroll_to, table, "10")


if __name__ == "__main__":
    ui.serve(build)
