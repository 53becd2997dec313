"""The bench's table in a Tkinter Treeview, as a reference: the same rows,
sorted and filtered as a Tk program would, timed in its own process."""

import os
import tkinter as tk
from tkinter import ttk

import bench_data

ROWS = int(os.environ.get("BENCH_ROWS", "50000"))


def main():
    rows = bench_data.make_rows(ROWS)
    result = {"rows": ROWS}
    root = tk.Tk()
    root.title(bench_data.TABLE_TITLE)
    root.geometry("1000x700")
    keys = [column["key"] for column in bench_data.COLUMNS]
    tree = ttk.Treeview(root, columns=keys, show="headings", selectmode="extended")
    for column in bench_data.COLUMNS:
        tree.heading(column["key"], text=column["title"])
        tree.column(column["key"], width=column.get("width", 100),
                    anchor="e" if column.get("align") == "end" else "w")
    scroll = ttk.Scrollbar(root, orient="vertical", command=tree.yview)
    tree.configure(yscrollcommand=scroll.set)
    tree.pack(side="left", fill="both", expand=True)
    scroll.pack(side="right", fill="y")
    result["sent"] = bench_data.now()
    for row in rows:
        tree.insert("", "end", iid=row["key"], values=[row[key] for key in keys])
    by_key = {row["key"]: row for row in rows}

    def timed(name, action):
        started = bench_data.now()
        action()
        root.update_idletasks()
        result[name] = bench_data.now() - started

    def show(order):
        # Detached rows keep their items; moved back to the end one by one
        # in the new order, the way that costs a Treeview least.
        tree.detach(*tree.get_children())
        for key in order:
            tree.move(key, "", "end")

    def sort(column, descending=False):
        shown = list(tree.get_children())
        shown.sort(key=lambda key: by_key[key][column], reverse=descending)
        show(shown)

    def measure():
        timed("sort_text", lambda: sort("title"))
        timed("sort_number", lambda: sort("lufs", True))
        words = bench_data.FILTER_TEXT.casefold().split()

        def filtered():
            matching = [key for key in tree.get_children()
                        if all(any(word in str(by_key[key][column]).casefold() for column in keys)
                               for word in words)]
            show(matching)
            result["filter_shown"] = len(matching)

        timed("filter", filtered)
        result["resident_bytes"] = bench_data.resident_bytes()
        bench_data.write_result(result)
        root.destroy()

    root.after(300, measure)
    root.mainloop()


main()
