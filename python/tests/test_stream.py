"""dev.stream(): continuous profiles as an iterator."""

import gc
import itertools
import threading
import time

import numpy as np
import pytest

import tarsa


def test_a_thousand_profiles_arrive_without_a_gap():
    # At a rate a loaded machine follows (a device sending faster than the
    # host reads skips frames, which would be a gap here).
    indices = []
    total = 0.0
    with tarsa.Simulator(frames_per_second=1000) as sim, tarsa.Device(sim.address) as dev:
        for p in dev.stream(count=1000, timeout=5.0, capacity=4096):
            indices.append(p.frame_index)
            total += float(p.points[0, 2])
    assert len(indices) == 1000
    assert np.all(np.diff(indices) == 1)
    assert total > 0


def test_stats_timeout_and_stop(sim):
    with tarsa.Simulator(frames_per_second=0, max_frames=3) as few:
        with tarsa.Device(few.address) as dev:
            stream = dev.stream(timeout=0.2)
            got = [next(stream) for _ in range(3)]
            assert [p.frame_index for p in got] == [got[0].frame_index + i for i in range(3)]
            with pytest.raises(tarsa.Error) as late:
                next(stream)
            assert late.value.code == -79997  # time-out
            assert stream.stats["gaps"] == 0
            assert stream.stop() == 0
            assert not stream.running
            assert list(stream) == []


def test_waits_release_the_gil(dev):
    ticks = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)

    with tarsa.Simulator(frames_per_second=0, max_frames=1) as one:
        with tarsa.Device(one.address) as d:
            t = threading.Thread(target=ticker)
            t.start()
            with d.stream(timeout=0.5) as s:
                next(s)
                with pytest.raises(tarsa.Error):
                    next(s)  # half a second waiting without the GIL
            done.set()
            t.join()
    assert len(ticks) > 20


def test_a_stream_replacing_a_stopped_one_keeps_running(dev):
    # The old Stream is collected after the new one started: its stop must
    # not end the new stream.
    s = dev.stream(timeout=2.0)
    next(s)
    s.stop()
    s = dev.stream(count=50, timeout=2.0)
    assert len(list(s)) == 50


def test_software_trigger_gives_one_profile_per_trigger(dev):
    dev.trigger_mode = 1
    with dev.stream(timeout=0.3) as s:
        with pytest.raises(tarsa.Error):
            next(s)  # no trigger, no profile
        dev.software_trigger()
        dev.software_trigger()
        assert len(next(s)) == 2048 and len(next(s)) == 2048
        assert s.stats["received"] == 2


def _wait_queued(stream, n):
    limit = time.monotonic() + 10
    while stream.stats["received"] < n and time.monotonic() < limit:
        time.sleep(0.005)
    assert stream.stats["received"] >= n


@pytest.mark.parametrize("end", ["stop", "count", "context manager"])
def test_a_queued_stream_ended_early_leaves_the_arrays_taken_intact(end):
    # Profiles are taken from a queue holding many more, each one's points
    # array kept and the profile itself let go; the stream then ends with the
    # rest still queued (dropped), and a second stream reuses the memory the
    # library got back. A kept array must still show its own frame: the box
    # comes and goes under the line, so memory given to another frame shows.
    taken = 200
    with tarsa.Simulator(frames_per_second=0) as sim, tarsa.Device(sim.address) as dev:
        stream = dev.stream(count=taken if end == "count" else None, timeout=5.0, capacity=4096)
        _wait_queued(stream, 3 * taken)
        kept, copies = [], []

        def take(profiles):
            for p in profiles:
                kept.append(p.points)
                copies.append(np.array(p.points))

        if end == "count":
            take(stream)  # the stream's own count ends the iteration
        elif end == "stop":
            take(itertools.islice(stream, taken))
            assert stream.stop() == 0
        else:
            with stream:
                take(itertools.islice(stream, taken))
        assert len(kept) == taken
        assert not stream.running
        assert list(stream) == []
        assert stream.stats["taken"] == taken
        gc.collect()
        with dev.stream(count=3 * taken, timeout=5.0, capacity=4096) as again:
            assert sum(len(p) for p in again) == 3 * taken * 2048
    assert len({float(c[1024, 2]) for c in copies}) > 1  # the frames differ
    for array, copy in zip(kept, copies):
        np.testing.assert_array_equal(array, copy)
