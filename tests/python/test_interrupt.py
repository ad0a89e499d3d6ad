# SPDX-License-Identifier: Apache-2.0
"""Ctrl-C while a script waits for a scan: the wait ends within a slice with
KeyboardInterrupt (or whatever the signal's handler raises), and the stream
is stopped all the same. Each script runs in a Python of its own."""

import signal
import subprocess
import sys

import pytest

from conftest import read_line

WAIT_INTERRUPTED = r"""
import os, signal, sys, threading, time, urg

signal_name = sys.argv[2]
if signal_name == "SIGTERM":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("handler"))
sensor = urg.Sensor(sys.argv[1])
scans = sensor.scans()
next(scans)
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), getattr(signal, signal_name))
# This thread can run only while the wait lets go of the GIL.
threading.Timer(0.15, interrupt).start()
try:
    for _ in scans:
        pass
except urg.SensorError as error:
    print("failed", error.cause.name)
except BaseException as error:
    felt_ms = (time.monotonic() - sent[0]) * 1000
    print(type(error).__name__, "streaming" if sensor.streaming else "stopped")
    print(f"felt after {felt_ms:.1f} ms", file=sys.stderr)
"""

# The A240's scan period is 0.1 s, so a wait takes signals every 0.1 s. A
# silent sensor's wait would end with NO_SCAN after 0.4 s; a live one's with a
# scan, but the signal that came meanwhile is the wait's all the same.
@pytest.mark.parametrize(
    "signal_name, raised, faults",
    [
        ("SIGINT", "KeyboardInterrupt", ("--fault", "silent-after=1")),
        ("SIGTERM", "SystemExit", ("--fault", "silent-after=1")),
        ("SIGINT", "KeyboardInterrupt", ()),
    ],
    ids=["silent-SIGINT", "silent-SIGTERM", "live-SIGINT"],
)
def test_a_signal_ends_a_wait_and_stops_the_stream(start_sim, signal_name, raised, faults):
    sim = start_sim("--model", "A240", *faults)
    done = subprocess.run(
        [sys.executable, "-c", WAIT_INTERRUPTED, sim.device, signal_name],
        capture_output=True,
        text=True,
        timeout=30,
    )
    assert done.stdout == f"{raised} stopped\n", done.stderr
    commands = sim.commands()
    stream = commands.index("MD0044072501000")
    assert commands[stream + 1] == "QT", commands


CTRL_C_IN_A_LOOP = r"""
import sys, urg

with urg.Sensor(sys.argv[1]) as sensor:
    for scan in sensor.scans():
        print(scan.sensor_time_ms, flush=True)
"""


def test_ctrl_c_ends_a_script_as_a_signal_and_leaves_the_laser_off(start_sim):
    sim = start_sim("--model", "C270")
    script = subprocess.Popen(
        [sys.executable, "-c", CTRL_C_IN_A_LOOP, sim.device],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        stamps = [int(read_line(script.stdout)) for _ in range(3)]
        assert stamps[1] - stamps[0] == 25
        script.send_signal(signal.SIGINT)
        _, errors = script.communicate(timeout=10)
    finally:
        if script.poll() is None:
            script.kill()
            script.wait()
    # Python ends by the signal after an uncaught KeyboardInterrupt, as a shell expects.
    assert script.returncode == -signal.SIGINT
    assert errors.rstrip().endswith("KeyboardInterrupt")
    # QT once or twice: from the interrupted wait and from leaving the block.
    commands = sim.commands()
    after_stream = commands[commands.index("MD0000108001000") + 1 :]
    assert after_stream in (["QT"], ["QT", "QT"]), commands
