# Type stubs of the tarsa package (the extension module tarsa._tarsa).
from types import TracebackType
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple, Type

import numpy as np
import numpy.typing as npt

__version__: str

class Error(RuntimeError):
    """A failed operation of the library or the device."""

    code: int
    """The status code (negative)."""
    name: str
    """The status's short name, e.g. 'time-out'."""
    meaning: str
    """What the status means."""
    operation: str
    """The operation that failed, e.g. 'device::open'."""

def library_version() -> str:
    """The version of the tarsa library actually loaded."""

def status_name(status: int) -> str: ...
def status_meaning(status: int) -> str: ...

class DeviceRecord:
    """One device as discovery found it."""

    @property
    def address(self) -> str: ...
    @property
    def mac(self) -> str: ...
    @property
    def identifier(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def description(self) -> str: ...
    @property
    def protocol_version(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...

def discover(
    address: Optional[str] = None,
    duration: float = 0.0,
    cards: Optional[Sequence[Tuple[str, ...]]] = None,
) -> List[DeviceRecord]:
    """Searches for devices (at least 0.8 s, without the GIL)."""

class Profile:
    """One laser profile; its arrays are read-only views that keep it alive."""

    @property
    def points(self) -> npt.NDArray[np.float64]:
        """(N, 3): x, y, z in mm."""
    @property
    def pixels(self) -> npt.NDArray[np.int32]:
        """(N, 4): left x, left y, right x, right y in pixels."""
    @property
    def point_numbers(self) -> npt.NDArray[np.uint32]:
        """(N,): the device's number of each point."""
    @property
    def left_image(self) -> Optional[npt.NDArray[np.uint8]]:
        """(H, W) grey image of the left eye, or None."""
    @property
    def right_image(self) -> Optional[npt.NDArray[np.uint8]]:
        """(H, W) grey image of the right eye, or None."""
    @property
    def frame_index(self) -> int: ...
    @property
    def device_stamp(self) -> int: ...
    @property
    def raw_frame_index(self) -> int: ...
    @property
    def raw_device_stamp(self) -> int: ...
    @property
    def received_monotonic_ns(self) -> Optional[int]:
        """When the frame came off the link, on the clock of time.monotonic_ns()."""
    @property
    def received_wall_ns(self) -> Optional[int]:
        """The same moment on the clock of time.time_ns()."""
    def __len__(self) -> int: ...

class Stream:
    """Continuous detection as an iterator of Profile."""

    def __iter__(self) -> Iterator[Profile]: ...
    def __next__(self) -> Profile: ...
    def stop(self) -> int:
        """Stops the stream, dropping the profiles still queued; taken ones stay valid."""
    @property
    def running(self) -> bool: ...
    @property
    def stats(self) -> dict: ...
    def __enter__(self) -> "Stream": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None: ...

class Recorder:
    """Records a device's stream into a recording file."""

    def __init__(self, device: "Device", path: str, compress: bool = True) -> None: ...
    def stop(self) -> int: ...
    @property
    def stats(self) -> dict: ...
    def __enter__(self) -> "Recorder": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None: ...

class Recording:
    """A recording file read back as an iterator of Profile."""

    def __init__(self, path: str) -> None: ...
    def __iter__(self) -> Iterator[Profile]: ...
    def __next__(self) -> Profile: ...
    def close(self) -> None: ...
    @property
    def record(self) -> DeviceRecord: ...
    @property
    def frame_count(self) -> int: ...
    def __enter__(self) -> "Recording": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None: ...

Region = Tuple[int, int, int, int]

class Device:
    """A connected Tarsa device; settings are properties."""

    def __init__(self, address_or_record: "str | DeviceRecord") -> None: ...
    def __enter__(self) -> "Device": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None: ...
    def open(self) -> None: ...
    def close(self) -> None: ...
    @property
    def is_open(self) -> bool: ...
    @property
    def address(self) -> str: ...
    @property
    def info(self) -> DeviceRecord: ...
    @property
    def resolution(self) -> Tuple[int, int]: ...
    exposure: int
    """Exposure time in µs (setting it chooses the manual mode)."""
    auto_exposure: bool
    gain: int
    frame_rate: int
    """Frames per second."""
    trigger_mode: int
    """0 free run, 1 software trigger (one frame per software_trigger())."""
    def software_trigger(self) -> None: ...
    thresholds: Tuple[int, int]
    regions: Tuple[Region, Region]
    """Detection regions in pixels: (x, y, width, height) of the left eye, then the right."""
    @property
    def q_matrix(self) -> npt.NDArray[np.float64]: ...
    def detect(self) -> Profile: ...
    def stream(self, count: Optional[int] = None, timeout: float = 1.0, capacity: int = 256) -> Stream: ...
    connect_timeout: Optional[float]
    """Seconds a connection attempt may take (None: the system's own limit)."""
    command_timeout: Optional[float]
    """Seconds of the device's silence a command waits through (None: without limit)."""
    stop_timeout: float
    """Seconds a stop of a stream waits for the device at most."""
    keepalive: Dict[str, Any]
    """TCP keepalive: enabled, idle, interval (whole seconds), count; setting a dict changes its keys."""
    recovery: bool
    """Whether a stream recovers by itself from a lost link (on by default; from the next stream)."""
    recovery_backoff: Tuple[float, float]
    """(first_delay, ceiling) of the reconnects, in seconds."""
    stream_watchdog: float
    """Seconds without a profile after which a stream's link counts as lost (0: none)."""
    @property
    def recovery_status(self) -> Dict[str, Any]: ...
    def health(self) -> Dict[str, Any]:
        """The stream counters, all of one moment (docs/stream-health.md)."""
    def reset_health(self) -> None: ...
    result_queue_limit: Tuple[int, str]
    """(limit, 'keep_newest' | 'keep_oldest') of the library's own result queue; 0: no limit."""
    max_frame_length: int
    """The longest frame in bytes the receive path believes (0 sets the default back)."""

class Simulator:
    """A simulated Tarsa device running in this process."""

    def __init__(
        self,
        address: str = "",
        *,
        port: int = 6677,
        discovery: bool = True,
        frames_per_second: float = 100.0,
        max_frames: int = 0,
        stream_images: bool = False,
        points: int = 2048,
        box_in_single_result: bool = False,
        device_id: str = "TSIM-000001",
        protocol_version: int = 3,
        width: int = 1280,
        height: int = 1024,
    ) -> None: ...
    @property
    def address(self) -> str: ...
    @property
    def port(self) -> int: ...
    @property
    def running(self) -> bool: ...
    @property
    def commands_executed(self) -> int: ...
    @property
    def connections(self) -> int: ...
    @property
    def results_sent(self) -> int: ...
    def stop(self) -> None: ...
    def drop_connection(self) -> None: ...
    def pull_cable(self, seconds: Optional[float] = None) -> None: ...
    def plug_cable(self) -> None: ...
    @property
    def cable_plugged(self) -> bool: ...
    def pause_stream(self, paused: bool = True) -> None: ...
    def set_result_kind(self, detect_type: int) -> None: ...
    def single_profile(self) -> npt.NDArray[np.float64]: ...
    def stream_profile(self, box: bool = False) -> npt.NDArray[np.float64]: ...
    def __enter__(self) -> "Simulator": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None: ...

class Scan:
    """Profiles assembled into a 3D scan (docs/formats.md)."""

    def __init__(
        self,
        *,
        step: Optional[float] = None,
        speed: Optional[float] = None,
        by_arrival: bool = False,
        keep_pixels: bool = False,
    ) -> None: ...
    def add(self, profile: Profile) -> bool: ...
    @property
    def summary(self) -> dict: ...
    def row_travel(self, row: int) -> float: ...
    def write_cloud(self, path: str, format: str = "ply", index: bool = True) -> None: ...
    def write_height_map(self, png: str, json: str = "", preview: str = "") -> dict: ...

def write_profile(path: str, profile: Profile, format: str = "ply") -> None: ...
