# SPDX-License-Identifier: Apache-2.0
"""What the Python tests share: urg-sim started and stopped by its process id,
the fixtures' and examples' folders, and a child's line read with a deadline."""

import os
import pathlib
import select
import signal
import subprocess
import time

import pytest

# ctest sets these (tests/python/CMakeLists.txt); without them nothing here can run.
SIM_PATH = os.environ.get("URG_SIM", "")
DATA_DIR = pathlib.Path(os.environ.get("URG_TEST_DATA", ""))
EXAMPLES_DIR = pathlib.Path(os.environ.get("URG_EXAMPLES", ""))

START_TIMEOUT_S = 5.0
STOP_TIMEOUT_S = 3.0


def pytest_configure(config):
    if not os.access(SIM_PATH, os.X_OK):
        raise pytest.UsageError(
            f"URG_SIM must name the built urg-sim (is {SIM_PATH!r}): run the tests through ctest"
        )


class Sim:
    """One urg-sim: its device (a pty's path, or HOST:PORT with --tcp) and,
    with a log, the commands it received."""

    def __init__(self, arguments, folder):
        self.log_path = folder / f"commands-{time.monotonic_ns()}.txt"
        self.stderr_path = self.log_path.with_suffix(".stderr")
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(
                [SIM_PATH, *arguments, "--log", str(self.log_path)],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=stderr,
            )
        self.device = self._first_line()

    def _first_line(self):
        deadline = time.monotonic() + START_TIMEOUT_S
        line = b""
        while not line.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(remaining, 0))
            chunk = os.read(self.process.stdout.fileno(), 256) if ready else b""
            if not chunk:
                self.stop()
                raise RuntimeError(
                    f"urg-sim printed no device; its stderr: {self.stderr_path.read_text()}"
                )
            line += chunk
        return line.decode().strip()

    def commands(self):
        return self.log_path.read_text().splitlines()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


@pytest.fixture
def start_sim(tmp_path):
    """start_sim("--model", "C270", ...) runs urg-sim until the test ends."""
    started = []

    def start(*arguments):
        sim = Sim(arguments, tmp_path)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


def read_line(pipe, timeout_s=START_TIMEOUT_S):
    """The next line a child writes to `pipe` (text), or an error at the deadline."""
    ready, _, _ = select.select([pipe], [], [], timeout_s)
    if not ready:
        raise TimeoutError(f"no line within {timeout_s} s")
    return pipe.readline()
