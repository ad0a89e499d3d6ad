#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Prints the nearest obstacle the sensor sees, one line a scan, until Ctrl-C.

    examples/nearest-obstacle.py [DEVICE] [--scans N]

DEVICE is a serial port's path or a network sensor's HOST[:PORT]; without
it, URG_DEVICE, else /dev/ttyACM0. Each line gives the distance in metres
and the angle in degrees, 0 straight ahead and positive to the left.
"""

import argparse
import math
import os
import sys

import numpy as np

import urg

DEFAULT_DEVICE = "/dev/ttyACM0"
EXIT_FAILURE = 1
EXIT_INTERRUPTED = 130  # as a shell reports Ctrl-C


def nearest(scan, angles_rad):
    """(range in mm, angle in radians) of the nearest valid reading, or None."""
    if not scan.valid.any():
        return None
    ranges_mm = np.where(scan.valid, scan.ranges_mm, np.iinfo(np.int64).max)
    index = int(np.argmin(ranges_mm))
    return int(ranges_mm[index]), float(angles_rad[index])


def main():
    parser = argparse.ArgumentParser(description="Print the nearest obstacle a sensor sees.")
    parser.add_argument("device", nargs="?", default=os.environ.get("URG_DEVICE", DEFAULT_DEVICE))
    parser.add_argument("--scans", type=int, default=0, help="stop after N scans (0: never)")
    arguments = parser.parse_args()
    try:
        with urg.Sensor(arguments.device) as sensor:
            angles_rad = sensor.geometry.angles_rad
            for count, scan in enumerate(sensor.scans(), start=1):
                found = nearest(scan, angles_rad)
                if found is None:
                    print("nothing in range", flush=True)
                else:
                    range_mm, angle_rad = found
                    print(f"{range_mm / 1000:.3f} m at {math.degrees(angle_rad):+.1f}°", flush=True)
                if count == arguments.scans:
                    break
    except urg.SensorError as error:
        print(f"nearest-obstacle: {error}", file=sys.stderr)
        return EXIT_FAILURE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    return 0


if __name__ == "__main__":
    sys.exit(main())
