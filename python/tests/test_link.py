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


def test_link_settings_round_trip_and_refusals(dev):
    # Bounded by default (the C++ tests pin the library's values).
    assert dev.connect_timeout > 0
    assert dev.command_timeout > 0
    dev.connect_timeout = 1.5
    dev.command_timeout = None  # without limit, asked for
    dev.stop_timeout = 0.8
    dev.keepalive = {"idle": 9, "count": 4}
    assert dev.connect_timeout == pytest.approx(1.5)
    assert dev.command_timeout is None
    assert dev.stop_timeout == pytest.approx(0.8)
    assert dev.keepalive == {"enabled": True, "idle": 9.0, "interval": 1.0, "count": 4}
    with pytest.raises(tarsa.Error) as refused:
        dev.stop_timeout = 0
    assert refused.value.name == "invalid argument"
    with pytest.raises(ValueError):
        dev.connect_timeout = -1
    with pytest.raises(ValueError):
        dev.keepalive = {"idle": 1.5}
    with pytest.raises(KeyError):
        dev.keepalive = {"probes": 3}
    assert dev.stop_timeout == pytest.approx(0.8)


def test_recovery_settings_round_trip_and_refusals(dev):
    assert dev.recovery is True
    first, ceiling = dev.recovery_backoff
    assert 0 < first <= ceiling  # the library's defaults (the C++ tests pin them)
    assert dev.stream_watchdog > 0
    dev.recovery_backoff = (0.02, 0.4)
    dev.stream_watchdog = 0
    dev.recovery = False
    assert dev.recovery_backoff == pytest.approx((0.02, 0.4))
    assert dev.stream_watchdog == 0
    assert dev.recovery is False
    with pytest.raises(tarsa.Error):
        dev.recovery_backoff = (0.5, 0.1)  # ceiling below the first delay
    assert dev.recovery_backoff == pytest.approx((0.02, 0.4))
    assert dev.recovery_status["state"] == "idle"


def test_a_stream_survives_a_pulled_cable_and_the_counters_say_so():
    with tarsa.Simulator(frames_per_second=200) as sim, tarsa.Device(sim.address) as dev:
        dev.reset_health()
        with dev.stream(timeout=0.2, capacity=4096) as s:
            before = [next(s) for _ in range(40)]
            sim.pull_cable(0.4)
            after = []
            deadline = time.monotonic() + 20
            while len(after) < 40 and time.monotonic() < deadline:
                try:
                    after.append(next(s))
                except tarsa.Error:
                    pass  # time-outs and the lost link while it recovers
        assert len(after) == 40, "the stream did not resume"
        status = dev.recovery_status
        assert status["state"] in ("up", "idle")
        assert status["recoveries"] == 1
        assert status["last_outage"] >= 0.3
        assert status["last_frames_lost"] >= 40
        health = dev.health()
        assert health["link_losses"] == 1 and health["reconnects"] == 1
        assert health["frames_lost_in_outages"] == status["total_frames_lost"]
        assert health["results_handed_out"] >= 80
        # Receive times on the clocks of the time module, in order.
        times = [p.received_monotonic_ns for p in before + after]
        assert all(t is not None for t in times)
        assert times == sorted(times)
        assert times[-1] <= time.monotonic_ns()
        assert abs(after[-1].received_wall_ns - time.time_ns()) < 10e9
        assert dev.detect().received_monotonic_ns is None
