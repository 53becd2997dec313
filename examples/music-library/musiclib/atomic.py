"""Files replaced whole: written beside the old one, then renamed over it,
so that a crash while writing leaves the previous version."""

import os
import tempfile


def replace_file(path, text, prefix):
    """Writes `text` (UTF-8, line ends as given) to `path` in one step."""
    folder = os.path.dirname(os.path.abspath(path))
    suffix = os.path.splitext(path)[1]
    handle, temporary = tempfile.mkstemp(prefix=prefix, suffix=suffix, dir=folder)
    try:
        with os.fdopen(handle, "w", encoding="utf-8", newline="\n") as file:
            file.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
