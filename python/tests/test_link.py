"""The link to a device: a simulator that pulls its cable or falls silent,
and what a stream and the device see of it."""

import time

import numpy as np
import pytest

import tarsa


def test_a_pulled_cable_refuses_connections_until_plugged():
    with tarsa.Simulator() as sim:
        sim.pull_cable()
        assert not sim.cable_plugged
        with pytest.raises(tarsa.Error) as refused:
            tarsa.Device(sim.address)
        assert refused.value.code != 0
        sim.plug_cable()
        assert sim.cable_plugged
        with tarsa.Device(sim.address) as dev:
            assert dev.is_open
        with pytest.raises(ValueError):
            sim.pull_cable(-1.0)


def test_a_timed_pull_breaks_an_open_link_and_ends_by_itself():
    with tarsa.Simulator() as sim, tarsa.Device(sim.address) as dev:
        assert dev.is_open
        sim.pull_cable(0.3)
        deadline = time.monotonic() + 5
        while dev.is_open and time.monotonic() < deadline:
            time.sleep(0.01)
        assert not dev.is_open
        while not sim.cable_plugged and time.monotonic() < deadline:
            time.sleep(0.01)
        assert sim.cable_plugged
        dev.open()
        assert dev.is_open


def test_a_silent_device_shows_as_a_gap_in_the_frame_index():
    with tarsa.Simulator(frames_per_second=200) as sim, tarsa.Device(sim.address) as dev:
        with dev.stream(timeout=0.5) as s:
            indices = [next(s).frame_index for _ in range(20)]
            sim.pause_stream()
            time.sleep(0.3)
            # What was sent before the pause is still delivered.
            drained = []
            try:
                while True:
                    drained.append(s.__next__().frame_index)
                    if len(drained) > 200:
                        break
            except tarsa.Error:
                pass
            sim.pause_stream(False)
            after = next(s).frame_index
            before = (indices + drained)[-1]
        assert np.all(np.diff(indices) == 1)
        assert after - before > 20  # about 60 frames at 200 a second
        assert s.stats["gaps"] == after - before - 1
