# SPDX-License-Identifier: Apache-2.0
"""The scans Python gets: values exact against the scene urg-sim replays, every
scan in order, host times against the simulator's own record of when each
stamp was taken, and the scans a loop that sleeps is told it lost."""

import math
import statistics
import time

import numpy as np
import pytest

import urg
from conftest import DATA_DIR

REPLAY = DATA_DIR / "urg-replay-steps.txt"
NO_ECHO_MM = 1  # what urg-sim sends on a step its replay file leaves out
STAMP_WRAP_MS = 1 << 24

LINKS = {
    "pty-A240": ("--model", "A240"),
    "pty-C270": ("--model", "C270"),
    "tcp-C270": ("--model", "C270", "--tcp", "0"),
}


def replay_readings():
    """(angle in radians, range in mm) of each line of the replay file."""
    readings = []
    for line in REPLAY.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            angle_deg, range_mm = line.split()[:2]
            readings.append((math.radians(float(angle_deg)), int(range_mm)))
    return readings


def step_angles_rad(parameters):
    """Each reading's angle from the sensor's own parameters, not the module's geometry."""
    first, last = int(parameters["AMIN"]), int(parameters["AMAX"])
    front, per_turn = int(parameters["AFRT"]), int(parameters["ARES"])
    return (np.arange(first, last + 1) - front) * 2 * math.pi / per_turn


@pytest.mark.parametrize("link", ["pty-A240", "tcp-C270"])
def test_readings_are_the_replayed_scene_exactly(start_sim, link):
    sim = start_sim(*LINKS[link], "--replay", str(REPLAY))
    with urg.Sensor(sim.device) as sensor:
        parameters = sensor.info()["parameters"]
        scans = [sensor.latest() for _ in range(2)]
    angles = step_angles_rad(parameters)
    expected = np.full(len(angles), NO_ECHO_MM)
    steps = set()
    # A later line on the same step replaces the earlier one (0.1 degrees is step 0 too).
    for angle, range_mm in replay_readings():
        step = int(np.argmin(np.abs(angles - angle)))
        expected[step] = range_mm
        steps.add(step)
    low, high = int(parameters["DMIN"]), int(parameters["DMAX"])
    within = (expected >= low) & (expected <= high)
    assert within.sum() == len(steps), "every replayed reading is a distance"

    for scan in scans:
        np.testing.assert_array_equal(scan.ranges_mm, expected)
        np.testing.assert_array_equal(scan.valid, within)
        points = scan.points_m()
        assert points.shape == (within.sum(), 2)
        metres = expected[within] / 1000.0
        np.testing.assert_allclose(points[:, 0], metres * np.cos(angles[within]), atol=1e-12)
        np.testing.assert_allclose(points[:, 1], metres * np.sin(angles[within]), atol=1e-12)
    # Straight ahead is +x, a quarter turn left +y.
    assert points[np.argmin(np.abs(points[:, 1]))].tolist() == pytest.approx([0.777, 0.0])
    assert points[np.argmin(np.abs(points[:, 0]))].tolist() == pytest.approx([0.0, 0.816])


def test_readings_outside_the_bounds_are_no_points(start_sim):
    sim = start_sim("--model", "A240", "--replay", str(DATA_DIR / "distance-bounds.txt"))
    with urg.Sensor(sim.device) as sensor:
        scan = sensor.latest()
    # 20 and 5600 mm are the A240's bounds; 19 and 5601 mm lie just outside.
    drawn = scan.ranges_mm[scan.valid]
    assert sorted(drawn.tolist()) == [20, 5600]
    assert {19, 5601} <= set(scan.ranges_mm[~scan.valid].tolist())
    np.testing.assert_allclose(scan.points_m(), [[0.020, 0.0], [0.0, 5.6]], atol=1e-12)


@pytest.mark.parametrize("link", ["pty-C270", "tcp-C270"])
def test_every_scan_comes_in_order_with_its_host_time(start_sim, tmp_path, link):
    truth_log = tmp_path / "truth.txt"
    sim = start_sim(*LINKS[link], "--truth-log", str(truth_log))
    period_ms = 25
    received = []
    with urg.Sensor(sim.device) as sensor:
        end = time.monotonic() + 2.0
        for scan in sensor.scans():
            received.append(scan)
            if time.monotonic() > end:
                break
        clock_offset_ns = time.time_ns() - time.monotonic_ns()
    assert len(received) >= 2.0 * 1000 / period_ms - 4
    stamps = [scan.sensor_time_ms for scan in received]
    assert np.diff(stamps).tolist() == [period_ms] * (len(stamps) - 1)
    assert [scan.lost_before for scan in received] == [0] * len(received)

    taken_ns = {}
    for line in truth_log.read_text().splitlines()[1:]:
        stamp_ms, system_ns = line.split()
        taken_ns[int(stamp_ms)] = int(system_ns)
    errors_ms = []
    for scan in received:
        truth_ns = taken_ns[scan.sensor_time_ms % STAMP_WRAP_MS]
        errors_ms.append(abs(scan.host_time_ns - truth_ns) / 1e6)
        assert scan.host_time_ns <= scan.arrival_time_ns, "measured before its last byte came"
        assert 0 < scan.host_time_error_ns < period_ms * 2 * 1e6
        # One moment on both clocks.
        on_wall_clock = scan.host_monotonic_ns + clock_offset_ns
        assert abs(on_wall_clock - scan.host_time_ns) < 2e6
        assert scan.arrival_monotonic_ns + clock_offset_ns == pytest.approx(
            scan.arrival_time_ns, abs=2e6
        )
    # The last byte comes a whole turn after the stamp: the estimate is far nearer.
    assert statistics.median(errors_ms) < 5


def test_a_loop_that_sleeps_is_told_how_many_scans_it_lost(start_sim):
    sim = start_sim("--model", "C270")
    with urg.Sensor(sim.device) as sensor:
        scans = sensor.scans()
        before = next(scans)
        time.sleep(5)  # 200 scans of 25 ms; the library keeps the newest 128
        after = next(scans)
        missing = (after.sensor_time_ms - before.sensor_time_ms) // 25 - 1
        assert after.lost_before == missing
        assert missing >= 200 - 128 - 4
        assert sensor.health()["dropped_for_room"] == missing
        # The rest of what the library kept comes without loss, then the stream goes on.
        for _ in range(200):
            assert next(scans).lost_before == 0


def test_latest_skips_to_the_newest_and_counts_what_it_passed_over(start_sim):
    sim = start_sim("--model", "C270")
    with urg.Sensor(sim.device) as sensor:
        first = sensor.latest()
        time.sleep(0.5)
        newest = sensor.latest()
        skipped = (newest.sensor_time_ms - first.sensor_time_ms) // 25 - 1
        assert skipped >= 10
        assert newest.lost_before == skipped
        following = sensor.latest()
        assert following.sensor_time_ms > newest.sensor_time_ms


def test_a_scans_readings_outlive_the_scan_and_are_its_own(start_sim):
    sim = start_sim("--model", "C270", "--replay", str(REPLAY))
    with urg.Sensor(sim.device) as sensor:
        ranges = sensor.latest().ranges_mm  # the scan itself is gone: the array keeps it
        other = sensor.latest()
    kept = ranges.copy()
    other.ranges_mm[:] = 0
    np.testing.assert_array_equal(ranges, kept)
    assert ranges.max() == 5599


def test_the_time_offset_moves_each_scans_host_times_and_is_bounded(start_sim):
    sim = start_sim("--model", "C270")
    offset_ns = 900_000_000  # far more than a scan's wait, so that it shows plainly
    with urg.Sensor(sim.device) as sensor:
        assert sensor.time_offset_ns == 0
        before = sensor.latest()
        sensor.time_offset_ns = offset_ns
        assert sensor.time_offset_ns == offset_ns
        after = sensor.latest()
        for wrong in (1_000_000_001, -1_000_000_001):
            with pytest.raises(ValueError, match="time_offset_ns"):
                sensor.time_offset_ns = wrong
        assert sensor.time_offset_ns == offset_ns
    # Without it a scan's host time comes at least a turn before its last byte.
    assert before.host_time_ns < before.arrival_time_ns
    lead_ns = after.host_time_ns - after.arrival_time_ns
    assert offset_ns - 2 * 25_000_000 < lead_ns < offset_ns
    assert after.host_monotonic_ns - after.arrival_monotonic_ns == pytest.approx(lead_ns, abs=2e6)


def test_a_line_too_slow_for_every_tenth_scan_groups_steps_and_says_their_angles(start_sim):
    # A C270's whole scan takes 293 ms at 115200 bit/s, more than every tenth scan leaves.
    sim = start_sim("--model", "C270", "--bit-rate", "115200")
    with urg.Sensor(sim.device) as sensor:
        scan = sensor.latest()
        angles = sensor.geometry.angles_rad
        assert len(scan.ranges_mm) == len(angles) == 541
        assert len(scan.points_m()) <= 541
    # Two steps to a reading, at its group's middle: steps 0 and 1 of 1440, front 540.
    assert angles[0] == pytest.approx((0.5 - 540) * 2 * math.pi / 1440, abs=1e-12)
    assert angles[1] - angles[0] == pytest.approx(2 * 2 * math.pi / 1440, abs=1e-12)
