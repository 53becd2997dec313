"""Workers that cannot see the collection, and a large run with a worker killed, then resumed."""

import json
import os
import shutil
import signal
import subprocess
import sys

import pytest
from distributed import Client, LocalCluster

import tonalyx
import tonalyx.dask
from audio_fixtures import A_MINOR, C_MAJOR, chord, write_wav

STARTUP_TIMEOUT = 60
RESULT_TIMEOUT = 120
CLOSE_TIMEOUT = 30


def _hidden_worker(scheduler, hidden_folder):
    """A worker process of its own mount namespace, in which ``hidden_folder`` is an
    empty file system: the collection is not mounted there."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("hiding a folder from one worker takes root and unshare")
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip(f"no mount namespaces here: {probe.stderr.decode(errors='replace')}")
    script = ('mount -t tmpfs none "$1" && exec "$2" -m distributed.cli.dask_worker "$3" '
              '--nthreads 1 --no-nanny --no-dashboard --name hidden')
    return subprocess.Popen(["unshare", "-m", "sh", "-c", script, "sh", str(hidden_folder),
                             sys.executable, scheduler],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# With the probe in the hidden folder, the worker fails its check when it
# joins; with the probe elsewhere it passes, and is caught saying "file not
# found" for files the other worker reads.
@pytest.mark.parametrize("probe_hidden", [True, False])
def test_a_worker_without_the_collection_is_left_out_and_no_file_is_blamed(
        tmp_path, caplog, probe_hidden):
    collection = tmp_path / "collection"
    collection.mkdir()
    files = [str(write_wav(collection / f"t{n:02}.wav",
                           chord(C_MAJOR if n % 2 else A_MINOR, 1, channels=1,
                                 amplitude=0.2 + 0.02 * n)))
             for n in range(24)]
    missing = str(collection / "missing.wav")
    outside = write_wav(tmp_path / "outside.wav", chord(C_MAJOR, 1))
    probe = files[0] if probe_hidden else str(outside)
    expected = {path: tonalyx.analyze_file(path) for path in files + [missing]}

    with LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, \
            Client(cluster, timeout=STARTUP_TIMEOUT) as client:
        hidden = _hidden_worker(cluster.scheduler_address, collection)
        try:
            client.wait_for_workers(2, timeout=STARTUP_TIMEOUT)
            hidden_address = [address for address, name in
                              client.run(lambda dask_worker: dask_worker.name).items()
                              if name == "hidden"]
            with caplog.at_level("WARNING", logger="tonalyx"):
                results = list(tonalyx.dask.analyze(files + [missing], client, batch_size=2,
                                                    probe=probe, timeout=RESULT_TIMEOUT))
        finally:
            hidden.kill()
            hidden.wait(CLOSE_TIMEOUT)
        client.close(timeout=CLOSE_TIMEOUT)
        cluster.close(timeout=CLOSE_TIMEOUT)

    assert sorted(r["file"] for r in results) == sorted(expected)
    for result in results:
        assert result == expected[result["file"]]
    left_out = [m for m in caplog.messages if "leaving out worker" in m]
    assert len(left_out) == 1 and hidden_address[0] in left_out[0]
    if probe_hidden:
        assert f"probe {probe}: no such file or directory, which other workers read" \
            in left_out[0]
    else:
        assert "file not found for" in left_out[0]


def test_a_probe_no_worker_reads_checks_nothing_and_a_missing_file_stays_missing(
        tmp_path, caplog):
    present = str(write_wav(tmp_path / "c.wav", chord(C_MAJOR, 1)))
    paths = [str(tmp_path / f"missing{n}.wav") for n in range(8)] + [present]
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, \
            Client(cluster, timeout=STARTUP_TIMEOUT) as client:
        client.wait_for_workers(2, timeout=STARTUP_TIMEOUT)
        with caplog.at_level("WARNING", logger="tonalyx"):
            results = list(tonalyx.dask.analyze(paths, client, batch_size=3,
                                                probe=tmp_path / "nowhere",
                                                timeout=RESULT_TIMEOUT))
        client.close(timeout=CLOSE_TIMEOUT)
        cluster.close(timeout=CLOSE_TIMEOUT)
    assert sorted(r["file"] for r in results) == sorted(paths)
    assert [r["error"] for r in results if r["file"] != present] == ["file not found"] * 8
    assert not [m for m in caplog.messages if "leaving out worker" in m]
    assert any("no worker can read the probe" in m for m in caplog.messages)


def test_a_worker_on_which_the_package_does_not_import_is_left_out(tmp_path, caplog):
    preload = tmp_path / "no_package_on_worker_one.py"
    preload.write_text("import sys\n\ndef dask_setup(worker):\n    if worker.name == 1:\n"
                       "        sys.modules['tonalyx'] = None\n")
    paths = [str(write_wav(tmp_path / f"t{n}.wav", chord(C_MAJOR, 1))) for n in range(6)]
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
    assert all(r["key"] == "C major" for r in results)
    left_out = [m for m in caplog.messages if "leaving out worker" in m]
    assert len(left_out) == 1 and broken[0] in left_out[0]


def _lines(path):
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines()]


def test_two_thousand_paths_with_a_worker_killed_then_resumed(tmp_path):
    real = [write_wav(tmp_path / f"real{n}.wav",
                      chord(C_MAJOR if n % 2 else A_MINOR, 6, channels=1, amplitude=0.2 + 0.1 * n))
            for n in range(4)]
    expected = {str(path): tonalyx.analyze_file(path) for path in real}
    links = tmp_path / "links"
    links.mkdir()
    paths, targets = [], {}
    for n in range(2000):
        link = links / f"{n:04}.wav"
        if n % 10 == 9:
            os.symlink(tmp_path / f"gone{n}.wav", link)  # broken
        else:
            os.symlink(real[n % 4], link)
            targets[str(link)] = str(real[n % 4])
        paths.append(str(link))
    output = tmp_path / "results.jsonl"

    # The client writes as the command does, and stops part-way: the output
    # of an interrupted run.
    written = 0
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, \
            Client(cluster, timeout=STARTUP_TIMEOUT) as client, \
            output.open("w", encoding="utf-8") as out:
        client.wait_for_workers(2, timeout=STARTUP_TIMEOUT)
        worker_pids = client.run(os.getpid)
        for result in tonalyx.dask.analyze(paths, client, batch_size=4, timeout=RESULT_TIMEOUT):
            out.write(result.to_json() + "\n")
            written += 1
            if written == 150:
                busy = [w for w, keys in client.processing().items() if keys]
                os.kill(worker_pids[busy[0]], signal.SIGKILL)
            if written == 1200:
                break
        client.close(timeout=CLOSE_TIMEOUT)
        cluster.close(timeout=CLOSE_TIMEOUT)

    partial = _lines(output)
    files = [r["file"] for r in partial]
    assert len(files) == len(set(files)) == 1200
    for result in partial:
        if result["file"] in targets:
            measured = dict(expected[targets[result["file"]]], file=result["file"])
            assert result == json.loads(tonalyx.Result(measured).to_json())
        else:
            assert result["error"] == "file not found"
    done = {r["file"] for r in partial if "error" not in r}

    # The command lists each file once, under the first name that reaches it
    # (as the tool does), and skips those the partial output measured.
    listed = tmp_path / "list"
    listed.write_text("\n".join(paths) + "\n")
    resumed = subprocess.run(
        [sys.executable, "-m", "tonalyx.dask", "--workers", "2", "--files-from", str(listed),
         "--resume", str(output), "--output", str(output), "--append"],
        capture_output=True, text=True, timeout=STARTUP_TIMEOUT + RESULT_TIMEOUT)
    assert resumed.returncode == 1, resumed.stderr  # the broken links
    first_names = paths[:4]
    broken = [path for path in paths if path not in targets]
    measured_before = [name for name in first_names if name in done]
    assert f"--resume: {len(measured_before)} files already measured" in resumed.stderr
    added = [r["file"] for r in _lines(output)[len(partial):]]
    assert sorted(added) == sorted(set(first_names + broken) - done)
