"""tarsa.Recorder and tarsa.Recording: a simulated stream recorded, then
read back as the live profiles; files that are no recording refused."""

import numpy as np
import pytest

import tarsa


@pytest.mark.parametrize("images,compress", [(False, True), (True, False)])
def test_recording_gives_back_every_live_profile(tmp_path, images, compress):
    path = str(tmp_path / "run.tsr")
    frames = 25
    with tarsa.Simulator(frames_per_second=400, max_frames=frames, stream_images=images) as sim:
        with tarsa.Device(sim.address) as dev:
            identifier = dev.info.identifier
            with tarsa.Recorder(dev, path, compress=compress) as rec:
                # Copies: the live profiles are compared after the device is gone.
                live = [
                    (p.frame_index, p.device_stamp, np.array(p.points), np.array(p.pixels),
                     None if p.left_image is None else np.array(p.left_image))
                    for p in dev.stream(count=frames, timeout=5.0, capacity=4096)
                ]
            assert rec.stats["frames_dropped"] == 0
    assert len(live) == frames

    with tarsa.Recording(path) as recording:
        assert recording.record.identifier == identifier
        assert recording.frame_count >= frames
        played = list(recording)
    assert len(played) == frames
    for (index, stamp, points, pixels, left), p in zip(live, played):
        assert p.frame_index == index
        assert p.device_stamp == stamp
        assert p.points.shape == (2048, 3) and p.points.dtype == np.float64
        assert not p.points.flags.writeable
        np.testing.assert_array_equal(p.points, points)
        np.testing.assert_array_equal(p.pixels, pixels)
        if left is None:
            assert p.left_image is None
        else:
            np.testing.assert_array_equal(p.left_image, left)
    # The views outlive the closed recording.
    assert float(played[-1].points[:, 2].sum()) == float(live[-1][2][:, 2].sum())


def test_closed_recording_is_over(tmp_path):
    path = str(tmp_path / "short.tsr")
    with tarsa.Simulator(frames_per_second=0, max_frames=10) as sim, tarsa.Device(sim.address) as dev:
        with tarsa.Recorder(dev, path):
            taken = sum(1 for _ in dev.stream(count=10, timeout=5.0, capacity=4096))
    assert taken == 10
    recording = tarsa.Recording(path)
    first = next(recording)
    recording.close()
    assert list(recording) == []
    assert first.points.shape == (2048, 3)
    with pytest.raises(ValueError):
        recording.frame_count


@pytest.mark.parametrize(
    "content,code",
    [
        (None, -81005),  # c_nKoRecordingIoError: no file there
        (b"no recording here, only text " * 8, -81001),  # c_nKoRecordingNotARecording
    ],
)
def test_a_file_that_is_no_recording_raises(tmp_path, content, code):
    path = tmp_path / "bad.tsr"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(tarsa.Error) as failure:
        tarsa.Recording(str(path))
    assert failure.value.code == code
    assert failure.value.name == tarsa.status_name(code)
