#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What the Python module costs: a 40 scans/s, 1081-step stream read from
Python (urg-sim's C270 over a pseudo-terminal), and the conversion of one scan
to NumPy. Prints its figures; asserts none.

    bench/python_figures.py [--build build] [--seconds 20]

Run with Debian's python3, for which the module is built.
"""

import argparse
import pathlib
import select
import signal
import statistics
import subprocess
import sys
import time
import timeit

STREAM_MODEL = "C270"  # 1081 steps, 40 scans a second
WARM_UP_S = 2.0
QUEUE_FILL_S = 2.0  # 80 scans wait in the library's queue, which keeps 128
HANDOVERS = 64
CONVERSION_CALLS = 2000
CONVERSION_REPEATS = 7
START_TIMEOUT_S = 5.0


def start_sim(sim_path, model=STREAM_MODEL, *arguments):
    sim = subprocess.Popen(
        [sim_path, "--model", model, *arguments],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
    )
    ready, _, _ = select.select([sim.stdout], [], [], START_TIMEOUT_S)
    if not ready:
        sim.kill()
        sys.exit("python_figures: urg-sim printed no device")
    return sim, sim.stdout.readline().decode().strip()


def stop_sim(sim):
    sim.send_signal(signal.SIGTERM)
    sim.wait(START_TIMEOUT_S)


def stream_share(sensor, seconds, consume):
    """Processor time per wall time while reading the stream (1.0 = one core):
    the whole process, and the Python thread alone; and the scans read."""
    scans = sensor.scans()
    end = time.monotonic() + WARM_UP_S
    while time.monotonic() < end:
        consume(next(scans))
    wall, process, thread = time.monotonic(), time.process_time(), time.thread_time()
    count, lost = 0, 0
    end = wall + seconds
    while time.monotonic() < end:
        scan = next(scans)
        lost += scan.lost_before
        consume(scan)
        count += 1
    wall = time.monotonic() - wall
    return (time.process_time() - process) / wall, (time.thread_time() - thread) / wall, count, lost


def handover_us(sensor):
    """The time next() takes for a scan that is already waiting: the library's
    queue, the lock, the GIL, and the new urg.Scan."""
    scans = sensor.scans()
    next(scans)
    time.sleep(QUEUE_FILL_S)
    times = []
    for _ in range(HANDOVERS):
        begun = time.perf_counter_ns()
        next(scans)
        times.append(time.perf_counter_ns() - begun)
    return statistics.median(times) / 1000


def per_call_us(statement, names):
    runs = timeit.repeat(statement, globals=names, number=CONVERSION_CALLS,
                         repeat=CONVERSION_REPEATS)
    return min(runs) / CONVERSION_CALLS * 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--seconds", type=float, default=20.0, help="measured per figure")
    arguments = parser.parse_args()
    build = pathlib.Path(arguments.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import urg  # the build's

    sim, device = start_sim(str(build / "tools" / "urg-sim"))
    try:
        with urg.Sensor(device) as sensor:
            steps = sensor.geometry.step_count
            print(f"{STREAM_MODEL}: {steps} steps a scan, "
                  f"{1 / sensor.geometry.scan_period_s:.0f} scans/s, over {device}")
            for name, consume in [
                ("scans() and ranges_mm", lambda scan: scan.ranges_mm),
                ("scans(), ranges_mm and points_m()", lambda scan: (scan.ranges_mm, scan.points_m())),
            ]:
                process, thread, count, lost = stream_share(sensor, arguments.seconds, consume)
                print(f"stream, {name}: {process * 100:.2f} % of a core "
                      f"(Python thread {thread * 100:.2f} %), {count} scans, {lost} lost")
            print(f"handover of a waiting scan, next(): {handover_us(sensor):.1f} us (median)")
            scan = sensor.latest()
            names = {"scan": scan}
            for name, statement in [
                ("ranges_mm", "scan.ranges_mm"),
                ("valid", "scan.valid"),
                ("points_m()", "scan.points_m()"),
                ("ranges_mm and points_m()", "scan.ranges_mm; scan.points_m()"),
            ]:
                cost = per_call_us(statement, names)
                print(f"conversion, {name}: {cost:.2f} us")
            print(f"valid readings in the scan: {len(scan.points_m())}")
    finally:
        stop_sim(sim)
    # The outdoor class's every echo with intensity: the views of one scan.
    sim, device = start_sim(str(build / "tools" / "urg-sim"), "C270E", "--scene", "reflectors")
    try:
        with urg.Sensor(device) as sensor:
            names = {"scan": next(sensor.scans(intensity=True, echoes=True))}
            for name, statement in [
                ("intensities", "scan.intensities"),
                ("echoes and echo_counts", "scan.echoes; scan.echo_counts"),
                ("every echo view", "scan.intensities; scan.echoes; scan.echo_intensities; "
                                    "scan.echo_counts"),
            ]:
                print(f"conversion (NE stream), {name}: {per_call_us(statement, names):.2f} us")
    finally:
        stop_sim(sim)


if __name__ == "__main__":
    main()
