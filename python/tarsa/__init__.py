"""Host library of the Tarsa laser-line 3D vision sensor.

    import tarsa
    for record in tarsa.discover():
        print(record.address, record.identifier)
    with tarsa.Device("127.0.0.5") as dev:
        profile = dev.detect()
        print(profile.points.shape)          # (N, 3) float64, mm
        for p in dev.stream(count=100, timeout=1.0):
            ...

Profiles hand out zero-copy, read-only numpy views of the library's memory that
keep the profile alive. Failures raise tarsa.Error with .code, .name, .meaning
and .operation. tarsa.Simulator runs a simulated device in this process. tarsa.Recorder writes a
device's stream to a file; tarsa.Recording(path) reads its profiles back.
"""

from ._tarsa import (  # noqa: F401
    DeviceRecord,
    Device,
    Error,
    Profile,
    Recorder,
    Recording,
    Scan,
    Simulator,
    Stream,
    __version__,
    discover,
    library_version,
    status_meaning,
    status_name,
    write_profile,
)

__all__ = [
    "DeviceRecord",
    "Device",
    "Error",
    "Profile",
    "Recorder",
    "Recording",
    "Scan",
    "Simulator",
    "Stream",
    "__version__",
    "discover",
    "library_version",
    "status_meaning",
    "status_name",
    "write_profile",
]
