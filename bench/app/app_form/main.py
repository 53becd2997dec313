"""The bench's form in App."""

import orvel_ui as ui

import bench_data


def build(page):
    fields = []
    for label in bench_data.FORM_FIELDS:
        fields += [ui.Text(label), ui.TextField(hint=label)]
    fields += [ui.Text("Country"), ui.Dropdown(["Germany", "France", "Italy"], hint="Country")]
    fields += [ui.Text("Newsletter"), ui.Checkbox("Send me news")]
    page.window(title=bench_data.FORM_TITLE, width=520, height=420)
    page.show(ui.Column([ui.Grid(fields, columns=2, stretch=[0, 1]),
                         ui.Row([ui.Button("Cancel"), ui.Button("Save", default=True)])]),
              title=bench_data.FORM_TITLE)


ui.serve(build)
