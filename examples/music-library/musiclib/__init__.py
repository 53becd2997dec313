"""The music-library program's parts: the stored results (store), what a
track shows and how it is found (tracks), the analysis on a worker thread
(runner), the playlist file (playlist) and the page that ties them to the
view (page)."""
