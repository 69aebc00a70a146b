"""A device's stream health counters, the bound of its result queue and the
receive times of profiles."""

import time

import pytest

import tarsa


def test_profiles_carry_receive_times_on_the_time_module_clocks():
    with tarsa.Simulator(frames_per_second=500) as sim, tarsa.Device(sim.address) as dev:
        start_wall = time.time_ns()
        with dev.stream(count=50, timeout=2.0, capacity=4096) as s:
            profiles = list(s)
            taken_at = time.monotonic_ns()
        assert len(profiles) == 50
        times = [p.received_monotonic_ns for p in profiles]
        assert all(t is not None for t in times)
        assert times == sorted(times)
        assert times[-1] <= taken_at
        for p in profiles:
            assert start_wall - 1e9 <= p.received_wall_ns <= time.time_ns() + 1e9
        assert dev.detect().received_monotonic_ns is None
        health = dev.health()
        assert health["last_frame_monotonic_ns"] >= times[-1]
        assert health["frames_dropped_by_device"] == 0
        assert health["link_down"] is False


def test_health_resets_and_the_queue_limit(dev):
    with dev.stream(count=20, timeout=2.0) as s:
        assert len(list(s)) == 20
    assert dev.health()["result_frames"] >= 20
    dev.reset_health()
    assert dev.health()["result_frames"] == 0
    dev.result_queue_limit = (64, "keep_oldest")
    assert dev.result_queue_limit == (64, "keep_oldest")
    with pytest.raises(ValueError):
        dev.result_queue_limit = (8, "keep_some")
    assert dev.result_queue_limit == (64, "keep_oldest")
    assert dev.result_queue_byte_limit == 0
    dev.result_queue_byte_limit = 5 << 32
    assert dev.result_queue_byte_limit == 5 << 32
    assert dev.result_queue_limit == (64, "keep_oldest")
