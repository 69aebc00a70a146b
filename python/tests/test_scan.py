"""tarsa.Scan and tarsa.write_profile: a scan of the simulated scene's box,
its files read back by numpy, and the placements refused."""

import json
import math

import numpy as np
import pytest

import tarsa


def test_a_scan_of_the_scene_has_the_box_height_and_numpy_reads_its_files(dev, tmp_path):
    scan = tarsa.Scan(step=0.5)
    first = None
    for p in dev.stream(count=120, timeout=5.0, capacity=4096):
        assert scan.add(p)
        first = first or p
    s = scan.summary
    assert s["rows"] == 120 and s["missing_rows"] == 0 and s["points"] == 120 * 2048
    assert math.isclose(s["max"][2] - s["min"][2], 100.0, abs_tol=1e-3)  # the scene's box
    assert scan.row_travel(119) == pytest.approx(59.5)

    scan.write_cloud(str(tmp_path / "scan.npy"), format="npy", index=False)
    cloud = np.load(tmp_path / "scan.npy")
    assert cloud.shape == (120, 2048, 3) and cloud.dtype == np.float32
    assert np.nanmin(cloud[:, :, 2]) == pytest.approx(500.0)

    info = scan.write_height_map(str(tmp_path / "h.png"), str(tmp_path / "h.json"))
    side = json.loads((tmp_path / "h.json").read_text())
    assert side["z_scale"] == info["z_scale"] and side["missing_rows"] == 0

    tarsa.write_profile(str(tmp_path / "p.npy"), first, format="npy")
    points = np.load(tmp_path / "p.npy")
    assert points.dtype.names[:3] == ("x", "y", "z") and len(points) == len(first)
    assert np.allclose(points["z"], first.points[:, 2].astype(np.float32))


def test_bad_placements_and_formats_are_value_errors(tmp_path):
    with pytest.raises(ValueError, match="step per profile must be a positive number"):
        tarsa.Scan(step=0)
    with pytest.raises(ValueError, match="travel speed"):
        tarsa.Scan(speed=-1.0)
    with pytest.raises(ValueError, match="one of step"):
        tarsa.Scan()
    scan = tarsa.Scan(step=1.0)
    with pytest.raises(ValueError, match="no profiles"):
        scan.write_cloud(str(tmp_path / "x.ply"))
    with pytest.raises(ValueError, match="unknown format"):
        scan.write_cloud(str(tmp_path / "x.xyz"), format="xyz")
