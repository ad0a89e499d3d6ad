# SPDX-License-Identifier: Apache-2.0
"""Scanning laser range finders that speak SCIP 2.0, from Python, with NumPy."""

import enum
import os
from types import TracebackType
from typing import Iterator, Literal, Optional, Type, TypedDict, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Device = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

class Failure(enum.Enum):
    """Why a step of the sensor failed: the cause a urg.SensorError carries."""

    BAD_DEVICE_NAME = 1
    INTERFACE_MISSING = 2
    NO_SUCH_DEVICE = 3
    PERMISSION_DENIED = 4
    IN_USE = 5
    NOT_SERIAL = 6
    UNSUPPORTED_BIT_RATE = 7
    OPEN_FAILED = 8
    NAME_NOT_RESOLVED = 9
    CONNECTION_REFUSED = 10
    UNREACHABLE = 11
    CONNECT_TIMED_OUT = 12
    NO_REPLY = 13
    NO_VALID_REPLY = 14
    CLOSED_AT_ONCE = 15
    STALE_STREAM = 16
    NOT_SCIP2 = 17
    BAD_PARAMETERS = 18
    STREAM_REFUSED = 19
    LINK_LOST = 20
    PORT_SHARED = 21
    NO_SCAN = 22
    NO_VALID_SCAN = 23
    NOT_CONNECTED = 24
    STOP_UNANSWERED = 25
    LINE_TOO_SLOW = 26
    NOT_OFFERED = 27

class SensorError(OSError):
    """A step of the sensor failed: str(error) is the library's one line."""

    cause: Failure
    def __init__(self, message: str, cause: Failure) -> None: ...

class Geometry:
    """The sensor's geometry, as its parameters give it."""

    @property
    def step_count(self) -> int:
        """Readings in a scan: every step from first_step to last_step."""
    @property
    def angular_resolution_rad(self) -> float:
        """The angle between two steps, in radians."""
    @property
    def scan_period_s(self) -> float:
        """One turn of the mirror, one scan, in seconds."""
    @property
    def min_distance_mm(self) -> int:
        """The shortest distance; a reading below it is an error code."""
    @property
    def max_distance_mm(self) -> int:
        """The longest distance; a reading above it is no distance either."""
    @property
    def steps_per_turn(self) -> int:
        """Steps in a full 360 degrees."""
    @property
    def first_step(self) -> int:
        """The first step of the measurable field: reading 0."""
    @property
    def last_step(self) -> int:
        """The last step of the measurable field."""
    @property
    def front_step(self) -> int:
        """The step straight ahead, at angle 0."""
    @property
    def motor_rpm(self) -> int:
        """Turns of the mirror a minute, one scan each."""
    @property
    def angles_rad(self) -> npt.NDArray[np.float64]:
        """The angle of every reading in radians (read-only), 0 ahead, counter-clockwise."""

class Scan:
    """One complete scan of the sensor's stream."""

    @property
    def ranges_mm(self) -> npt.NDArray[np.int64]:
        """One reading per step in millimetres; outside the bounds, error codes."""
    @property
    def sensor_time_ms(self) -> int:
        """The sensor's clock when the scan began, wraps counted, in milliseconds."""
    @property
    def host_time_ns(self) -> int:
        """When the scan began on the wall clock, as time.time_ns(), estimated."""
    @property
    def host_monotonic_ns(self) -> int:
        """When the scan began on the monotonic clock, as time.monotonic_ns()."""
    @property
    def host_time_error_ns(self) -> int:
        """The bound of host_time_ns's error, in nanoseconds, for 99 % of scans."""
    @property
    def arrival_time_ns(self) -> int:
        """When the scan's last byte arrived, on the wall clock."""
    @property
    def arrival_monotonic_ns(self) -> int:
        """When the scan's last byte arrived, on the monotonic clock."""
    @property
    def lost_before(self) -> int:
        """Scans of the stream lost right before this one."""
    @property
    def valid(self) -> npt.NDArray[np.bool_]:
        """True where the reading is a distance within the geometry's bounds."""
    @property
    def reply(self) -> bytes:
        """The scan's reply as received, echo line to the empty line."""
    def points_m(self) -> npt.NDArray[np.float64]:
        """The valid readings as an N x 2 array of (x, y) in metres, x ahead, y left."""

class ScanIterator(Iterator[Scan]):
    """The iterator Sensor.scans() returns: the stream's scans in order."""

    def __iter__(self) -> "ScanIterator": ...
    def __next__(self) -> Scan: ...

class _Identity(TypedDict):
    vendor: str
    product: str
    firmware: str
    protocol: str
    serial_number: str
    model: str

class _Status(TypedDict):
    laser: str
    motor_speed: str
    measurement_mode: str
    bit_rate: str
    sensor_time: str
    status: str

class _Link(TypedDict):
    device: str
    transport: Literal["serial", "tcp"]
    bit_rate_bps: int
    found_at_bps: int

class _Info(TypedDict):
    identity: _Identity
    parameters: dict[str, str]
    status: Optional[_Status]
    link: _Link

class _Health(TypedDict):
    bytes: int
    scans: int
    lost_scans: int
    damaged_replies: int
    last_damage: str
    dropped_for_room: int
    clock_drift_ppm: float

class Sensor:
    """A scanning laser range finder that speaks SCIP 2.0; a context manager."""

    def __init__(self, device: _Device, bit_rate: int = 115200) -> None:
        """Opens the sensor at `device`; `bit_rate` in bit/s, for an RS-232 sensor."""
    def __enter__(self) -> "Sensor": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc_value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> bool: ...
    def close(self) -> None:
        """Stops the stream (laser off) and closes the link."""
    @property
    def time_offset_ns(self) -> int:
        """This sensor's calibration, added to every scan's host times (at most 1 s)."""
    @time_offset_ns.setter
    def time_offset_ns(self, offset_ns: int) -> None: ...
    @property
    def closed(self) -> bool:
        """True once closed."""
    def start(self) -> None:
        """Starts the scan stream (laser on) unless it runs."""
    def stop(self) -> None:
        """Stops the scan stream (laser off); the link stays open."""
    @property
    def streaming(self) -> bool:
        """True while the scan stream runs."""
    @property
    def geometry(self) -> Geometry:
        """The sensor's geometry, read when it was opened."""
    @property
    def device(self) -> str:
        """The device as it was given."""
    def info(self) -> _Info:
        """Identity, parameters, status (None while streaming) and link, as a dict."""
    def health(self) -> _Health:
        """How the running stream fares since it started, as a dict."""
    def scans(self) -> ScanIterator:
        """Every scan of the stream, in order; starts the stream unless it runs."""
    def latest(self) -> Scan:
        """The newest scan not handed out before; starts the stream unless it runs."""
