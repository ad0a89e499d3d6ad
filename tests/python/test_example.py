# SPDX-License-Identifier: Apache-2.0
"""examples/nearest-obstacle.py as a user runs it: against a replayed scene
whose nearest reading is known, and against a device that is not there."""

import subprocess
import sys

from conftest import DATA_DIR, EXAMPLES_DIR

EXAMPLE = EXAMPLES_DIR / "nearest-obstacle.py"


def run_example(*arguments):
    return subprocess.run(
        [sys.executable, str(EXAMPLE), *arguments], capture_output=True, text=True, timeout=30
    )


def test_prints_the_nearest_reading_of_each_scan(start_sim):
    # The replay's shortest reading: 150 mm at -112.5 degrees.
    sim = start_sim("--model", "C270", "--replay", str(DATA_DIR / "urg-replay-steps.txt"))
    done = run_example(sim.device, "--scans", "3")
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == "0.150 m at -112.5°\n" * 3


def test_a_scene_with_nothing_in_range_says_so(start_sim):
    sim = start_sim("--model", "A240", "--replay", str(DATA_DIR / "snapshot-none-drawn.txt"))
    done = run_example(sim.device, "--scans", "2")
    assert done.stdout == "nothing in range\n" * 2


def test_a_missing_device_is_one_line_and_status_1():
    done = run_example("/dev/ttyACM-none")
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr.startswith("nearest-obstacle: /dev/ttyACM-none: no such device (")
    assert done.stderr.count("\n") == 1
