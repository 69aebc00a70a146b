"""Fixtures of the tarsa Python tests: a simulated device per test, each on
its own loopback address (the port is fixed, so addresses keep tests apart)."""

import pytest

import tarsa


@pytest.fixture
def sim():
    with tarsa.Simulator(frames_per_second=0) as s:
        yield s


@pytest.fixture
def dev(sim):
    with tarsa.Device(sim.address) as d:
        yield d
