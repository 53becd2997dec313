"""The bench's form in Tkinter, as a reference."""

import tkinter as tk
from tkinter import ttk

import bench_data


def main():
    root = tk.Tk()
    root.title(bench_data.FORM_TITLE)
    root.geometry("520x420")
    form = ttk.Frame(root, padding=12)
    form.pack(fill="both", expand=True)
    form.columnconfigure(1, weight=1)
    row = 0
    for row, label in enumerate(bench_data.FORM_FIELDS):
        ttk.Label(form, text=label).grid(row=row, column=0, sticky="w", pady=4)
        ttk.Entry(form).grid(row=row, column=1, sticky="ew", pady=4)
    ttk.Label(form, text="Country").grid(row=row + 1, column=0, sticky="w", pady=4)
    ttk.Combobox(form, values=["Germany", "France", "Italy"]).grid(row=row + 1, column=1,
                                                                   sticky="ew", pady=4)
    ttk.Label(form, text="Newsletter").grid(row=row + 2, column=0, sticky="w", pady=4)
    ttk.Checkbutton(form, text="Send me news").grid(row=row + 2, column=1, sticky="w", pady=4)
    buttons = ttk.Frame(form)
    buttons.grid(row=row + 3, column=0, columnspan=2, sticky="w", pady=8)
    ttk.Button(buttons, text="Cancel").pack(side="left")
    ttk.Button(buttons, text="Save", default="active").pack(side="left")
    root.mainloop()


main()
