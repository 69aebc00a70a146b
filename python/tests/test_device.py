"""tarsa.Device against the in-process simulator: discovery, opening,
settings, single detections and their arrays, and the errors."""

import gc

import numpy as np
import pytest

import tarsa


def test_version_and_docs():
    assert tarsa.__version__.count(".") == 2
    assert tarsa.library_version() == tarsa.__version__
    assert "context manager" in tarsa.Device.__doc__
    assert "zero-copy" in tarsa.Profile.__doc__


def test_discovery_finds_the_simulator_asked_for_by_address():
    with tarsa.Simulator(device_id="TSIM-PY-1") as sim:
        found = tarsa.discover(sim.address)
        assert [r.address for r in found] == [sim.address]
        assert found[0].identifier == "TSIM-PY-1"
        assert found[0].protocol_version == 3
        with tarsa.Device(found[0]) as dev:
            assert dev.is_open
            assert dev.info.identifier == "TSIM-PY-1"
        assert tarsa.discover("127.250.250.250") == []


@pytest.mark.parametrize(
    "name, value",
    [
        ("exposure", 1234),
        ("gain", 7),
        ("frame_rate", 45),
        ("trigger_mode", 1),
        ("thresholds", (12, -3)),
        ("regions", ((10, 20, 300, 400), (30, 40, 500, 600))),
        ("auto_exposure", True),
    ],
)
def test_settings_round_trip(dev, name, value):
    setattr(dev, name, value)
    assert getattr(dev, name) == value


def test_detect_gives_the_scenes_points_as_views(sim, dev):
    p = dev.detect()
    expected = sim.single_profile()
    assert p.points.shape == expected.shape == (2048, 3)
    assert p.points.dtype == np.float64
    np.testing.assert_allclose(p.points, expected, rtol=0, atol=1e-9)
    assert p.pixels.shape == (2048, 4) and p.pixels.dtype == np.int32
    assert p.point_numbers.shape == (2048,)
    # Zero-copy: the arrays are views whose base keeps the profile alive.
    assert not p.points.flags.owndata and not p.points.flags.writeable
    assert p.points.base is p
    left = p.left_image
    assert left is not None and left.dtype == np.uint8 and left.ndim == 2
    assert left.shape == (1024, 1280)
    # The point's left pixel lies on the laser line drawn in the left image.
    u, v = p.pixels[1024, 0], p.pixels[1024, 1]
    assert left[v, u] > 128 and left[0, u] < 128
    q = dev.q_matrix
    assert q.shape == (4, 4) and q[0, 3] == -640.0


def test_arrays_stay_valid_after_the_device_is_closed(sim):
    with tarsa.Device(sim.address) as dev:
        points = dev.detect().points
        image = dev.detect().left_image
    sim.stop()
    del dev
    gc.collect()
    np.testing.assert_allclose(points, sim.single_profile(), atol=1e-9)
    assert image.shape == (1024, 1280) and int(image.max()) > 128


def test_errors_carry_code_name_and_meaning(sim):
    with pytest.raises(tarsa.Error) as bad:
        tarsa.Device("not-an-address")
    assert bad.value.code == -79993
    assert bad.value.name == tarsa.status_name(-79993)

    with pytest.raises(tarsa.Error) as missing:
        tarsa.Device("127.250.250.251")
    assert missing.value.code == -69999
    assert missing.value.operation == "device::open"
    assert missing.value.meaning == tarsa.status_meaning(-69999)
    assert missing.value.name and missing.value.meaning

    dev = tarsa.Device(sim.address)
    dev.close()
    assert not dev.is_open
    with pytest.raises(tarsa.Error) as closed:
        dev.gain = 3
    assert closed.value.code != 0 and closed.value.operation == "device::set_gain"
    with pytest.raises(tarsa.Error):
        dev.detect()
    dev.open()
    assert len(dev.detect()) == 2048
