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

from urg._urg import (
    Failure,
    Geometry,
    Scan,
    ScanIterator,
    Sensor,
    SensorError,
    __version__,
)

__all__ = ["Failure", "Geometry", "Scan", "ScanIterator", "Sensor", "SensorError"]
