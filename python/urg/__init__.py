# SPDX-License-Identifier: Apache-2.0
"""Scanning laser range finders that speak SCIP 2.0, from Python, with NumPy.

    import urg

    with urg.Sensor("/dev/ttyACM0") as sensor:
        print(sensor.info()["identity"]["serial_number"])
        for scan in sensor.scans():
            print(scan.sensor_time_ms, scan.ranges_mm.min())

A serial port's path or an Ethernet sensor's "HOST[:PORT]" names the device.
Every failure raises urg.SensorError with its urg.Failure cause.
"""

try:
    from urg._urg import (
        Failure,
        Geometry,
        Scan,
        ScanIterator,
        Sensor,
        SensorError,
        __version__,
    )
except ModuleNotFoundError as error:
    if error.name != "urg._urg":
        raise
    import glob as _glob
    import os as _os
    import sys as _sys

    # The extension's file name says the interpreter it is for
    # (_urg.cpython-311-x86_64-linux-gnu.so: CPython 3.11).
    _built = sorted(
        _os.path.basename(path)
        for path in _glob.glob(_os.path.join(_os.path.dirname(__file__), "_urg.*.so"))
    )
    raise ImportError(
        "urg's extension module ("
        + (", ".join(_built) or "none found")
        + ") is not for this interpreter, "
        + _sys.executable
        + " (Python "
        + _sys.version.split()[0]
        + "): run it with the python3 it is built for, Debian's /usr/bin/python3"
    ) from error

__all__ = ["Failure", "Geometry", "Scan", "ScanIterator", "Sensor", "SensorError"]
