"""Analysis on a local Dask cluster of two worker processes, one of them killed mid-run."""

import json
import os
import signal
import subprocess
import sys
import time

import dask
import psutil
import pytest
from distributed import Client, LocalCluster

import tonalyx
import tonalyx.dask
from audio_fixtures import A_MINOR, C_MAJOR, chord, write_wav

# Every wait below is bounded, so a stuck cluster fails the test instead of hanging it.
STARTUP_TIMEOUT = 60
RESULT_TIMEOUT = 120
CLOSE_TIMEOUT = 30


@pytest.fixture
def corpus(tmp_path):
    paths = []
    for n in range(24):
        # A level of its own per file, so that a result given to the wrong
        # file shows in its peak and loudness.
        samples = chord(C_MAJOR if n % 2 else A_MINOR, 30, channels=1, amplitude=0.2 + 0.02 * n)
        paths.append(str(write_wav(tmp_path / f"track{n:02}.wav", samples)))
    damaged = tmp_path / "damaged.wav"
    damaged.write_bytes(b"RIFF")
    return paths + [str(damaged)]


def _children_left(timeout):
    """Processes this test started that are still running after ``timeout`` seconds.

    multiprocessing's resource tracker serves the whole test process and ends
    with it, so it does not count.
    """
    deadline = time.monotonic() + timeout
    while True:
        alive = [p.cmdline() for p in psutil.Process().children(recursive=True)
                 if p.is_running() and p.status() != psutil.STATUS_ZOMBIE
                 and "multiprocessing.resource_tracker" not in " ".join(p.cmdline())]
        if not alive or time.monotonic() > deadline:
            return alive
        time.sleep(0.2)


# With the scheduler's default, a dead worker's batch simply runs again; with
# no failure allowed, the batch fails at once and is split into single files.
@pytest.mark.parametrize("batch_size, allowed_failures", [(1, 3), (3, 0)])
def test_every_file_gets_one_result_although_a_worker_dies(corpus, batch_size, allowed_failures):
    expected = {path: tonalyx.analyze_file(path) for path in corpus}
    results = []
    killed = None
    with dask.config.set({"distributed.scheduler.allowed-failures": allowed_failures}), \
            LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                         dashboard_address=None, timeout=STARTUP_TIMEOUT) as cluster, \
            Client(cluster, timeout=STARTUP_TIMEOUT) as client:
        client.wait_for_workers(2, timeout=STARTUP_TIMEOUT)
        worker_pids = client.run(os.getpid)
        for result in tonalyx.dask.analyze(corpus, client, batch_size=batch_size,
                                           timeout=RESULT_TIMEOUT):
            results.append(result)
            if killed is None:
                busy = [w for w, keys in client.processing().items() if keys]
                assert busy, "no worker left busy: the corpus is too small to kill one mid-run"
                killed = worker_pids[busy[0]]
                os.kill(killed, signal.SIGKILL)
        client.close(timeout=CLOSE_TIMEOUT)
        cluster.close(timeout=CLOSE_TIMEOUT)

    assert killed is not None
    assert sorted(r["file"] for r in results) == sorted(corpus)
    for result in results:
        assert result == expected[result["file"]]
    assert expected[corpus[-1]]["error"] == "damaged audio"
    assert _children_left(CLOSE_TIMEOUT) == []


def test_command_writes_json_lines_from_a_local_cluster(corpus, tmp_path):
    output = tmp_path / "results.jsonl"
    folder = os.path.dirname(corpus[0])
    run = subprocess.run(
        [sys.executable, "-m", "tonalyx.dask", "--workers", "1", "--batch-size", "5",
         "--output", str(output), folder],
        capture_output=True, text=True, timeout=STARTUP_TIMEOUT + RESULT_TIMEOUT)
    assert run.returncode == 1, run.stderr  # the damaged file
    assert f"{len(corpus)} files analysed, 1 failed" in run.stderr
    results = [json.loads(line) for line in output.read_text(encoding="utf-8").splitlines()]
    assert sorted(r["file"] for r in results) == sorted(corpus)
    assert all("error" not in r for r in results if not r["file"].endswith("damaged.wav"))


def test_command_gives_up_when_the_local_workers_keep_dying(corpus, tmp_path):
    # Every worker process ends itself while it starts, so none ever joins.
    preload = tmp_path / "die_on_start.py"
    preload.write_text("import os\n\ndef dask_setup(worker):\n    os._exit(9)\n")
    output = tmp_path / "results.jsonl"
    output.write_text("kept\n")  # an earlier run's results, to be added to
    environment = dict(os.environ, DASK_DISTRIBUTED__WORKER__PRELOAD=json.dumps([str(preload)]))
    run = subprocess.run(
        [sys.executable, "-m", "tonalyx.dask", "--workers", "2", "--startup-timeout", "5",
         "--output", str(output), "--append", os.path.dirname(corpus[0])],
        capture_output=True, text=True, env=environment, timeout=STARTUP_TIMEOUT + CLOSE_TIMEOUT)
    assert run.returncode == 1
    assert "tonalyx.dask: the local cluster did not start: 0 of 2 workers joined within 5 s" \
        in run.stderr
    assert output.read_text() == "kept\n"
    assert "Traceback" not in run.stderr.split("tonalyx.dask:")[-1]


def _command(*arguments, **kwargs):
    return subprocess.run([sys.executable, "-m", "tonalyx.dask", "--workers", "1", *arguments],
                          capture_output=True, text=True, timeout=STARTUP_TIMEOUT + RESULT_TIMEOUT,
                          **kwargs)


def _lines(path):
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines()]


def test_command_resumes_from_its_output_and_never_overwrites_it(corpus, tmp_path):
    output = tmp_path / "results.jsonl"
    listed = tmp_path / "list"
    # NUL-separated, as find -print0 writes: a name may hold a line end.
    listed.write_bytes(b"\0".join(os.fsencode(p) for p in corpus[:10]) + b"\0")
    first = _command("--files-from", str(listed), "-0", "--output", str(output))
    assert first.returncode == 0, first.stderr
    assert sorted(r["file"] for r in _lines(output)) == sorted(corpus[:10])
    for result in _lines(output):
        stat = os.stat(result["file"])
        assert (result["size_bytes"], result["mtime_ns"]) == (stat.st_size, stat.st_mtime_ns)

    before = output.read_bytes()
    refused = _command("--output", str(output), *corpus)
    assert refused.returncode == 2
    assert "exists; add --append" in refused.stderr
    assert output.read_bytes() == before

    # A file changed since it was measured is measured again.
    os.utime(corpus[0], ns=(0, 0))
    resumed = _command("--resume", str(output), "--output", str(output), "--append",
                       os.path.dirname(corpus[0]))
    assert resumed.returncode == 1, resumed.stderr  # the damaged file
    assert "--resume: 9 files already measured" in resumed.stderr
    files = [r["file"] for r in _lines(output)]
    assert sorted(set(files)) == sorted(corpus)
    assert files.count(corpus[0]) == 2 and len(files) == len(corpus) + 1


def test_command_interrupted_keeps_every_line_written(corpus, tmp_path):
    output = tmp_path / "results.jsonl"
    run = subprocess.Popen(
        [sys.executable, "-m", "tonalyx.dask", "--workers", "1", "--batch-size", "1",
         "--output", str(output), *corpus], stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + STARTUP_TIMEOUT
        while not (output.exists() and output.stat().st_size) and time.monotonic() < deadline:
            time.sleep(0.01)
        run.send_signal(signal.SIGINT)
        _, stderr = run.communicate(timeout=CLOSE_TIMEOUT)
    finally:
        run.kill()
    lines = _lines(output)
    if run.returncode == 0:
        pytest.skip("the run ended before it could be interrupted")
    assert run.returncode == 130, stderr
    # The command's own traceback; a worker of a loaded machine may log one of
    # its own when a heartbeat is late, which says nothing of Ctrl-C.
    assert "KeyboardInterrupt" not in stderr
    assert "Traceback" not in stderr.split("tonalyx.dask:")[-1]
    assert f"interrupted; {len(lines)} results written" in stderr
    assert 0 < len(lines) < len(corpus)
    assert _children_left(CLOSE_TIMEOUT) == []


def test_a_large_collection_goes_through_a_bounded_window(tmp_path):
    pulled = 0

    def paths():
        nonlocal pulled
        for n in range(2000):
            pulled += 1
            yield str(tmp_path / f"missing{n}.wav")

    results = 0
    most_ahead = most_futures = 0
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, \
            Client(cluster, timeout=STARTUP_TIMEOUT) as client:
        client.wait_for_workers(2, timeout=STARTUP_TIMEOUT)
        for result in tonalyx.dask.analyze(paths(), client, batch_size=4, timeout=RESULT_TIMEOUT):
            assert result["error"] == "file not found"
            results += 1
            most_ahead = max(most_ahead, pulled - results)
            most_futures = max(most_futures, len(client.futures))
        client.close(timeout=CLOSE_TIMEOUT)
        cluster.close(timeout=CLOSE_TIMEOUT)
    assert results == 2000
    window = tonalyx.dask.BATCHES_PER_THREAD * 2
    # Finished futures are released on the client's own thread, a moment later.
    assert most_futures <= 2 * window
    # Paths are read as the window moves: at most a window of batches ahead.
    assert most_ahead <= (window + 1) * 4


def test_a_worker_that_cannot_load_the_library_is_left_out_and_its_files_done_elsewhere(
        tmp_path, caplog):
    # Worker 1 looks for the analysis library where there is none.
    preload = tmp_path / "break_worker_one.py"
    preload.write_text("import os\n\ndef dask_setup(worker):\n    if worker.name == 1:\n"
                       "        os.environ['TONALYX_ANALYSIS_LIBRARY'] = '/nonexistent/lib.so'\n")
    good = str(write_wav(tmp_path / "c.wav", chord(C_MAJOR, 1)))
    paths = [good] + [str(tmp_path / f"missing{n}.wav") for n in range(30)]
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      preload=[str(preload)]) as cluster, \
            Client(cluster, timeout=STARTUP_TIMEOUT) as client:
        client.wait_for_workers(2, timeout=STARTUP_TIMEOUT)
        broken = [address for address, name in
                  client.run(lambda dask_worker: dask_worker.name).items() if name == 1]
        with caplog.at_level("WARNING", logger="tonalyx"):
            results = list(tonalyx.dask.analyze(paths, client, batch_size=1,
                                                timeout=RESULT_TIMEOUT))
        client.close(timeout=CLOSE_TIMEOUT)
        cluster.close(timeout=CLOSE_TIMEOUT)
    assert sorted(r["file"] for r in results) == sorted(paths)
    by_file = {r["file"]: r for r in results}
    assert by_file[good]["key"] == "C major"
    assert {r["error"] for r in results if r["file"] != good} == {"file not found"}
    left_out = [m for m in caplog.messages if "leaving out worker" in m]
    assert len(left_out) == 1
    assert broken[0] in left_out[0] and "LibraryLoadError" in left_out[0]


def test_path_lists_are_read_by_lines_or_nul_and_a_mixup_is_refused(tmp_path):
    from tonalyx.dask.inputs import read_path_list
    by_lines = tmp_path / "lines"
    by_lines.write_bytes(b"a.wav\r\n\nb \xe9.mp3\n")
    assert read_path_list(str(by_lines)) == ["a.wav", os.fsdecode(b"b \xe9.mp3")]
    by_nul = tmp_path / "nul"
    by_nul.write_bytes(b"a\nb.wav\0c.wav\0")
    assert read_path_list(str(by_nul), b"\0") == ["a\nb.wav", "c.wav"]
    with pytest.raises(ValueError, match="read it with -0"):
        read_path_list(str(by_nul))
