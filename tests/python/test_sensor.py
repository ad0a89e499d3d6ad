# SPDX-License-Identifier: Apache-2.0
"""urg.Sensor against urg-sim over a pseudo-terminal and TCP: what it reads at
open, its geometry, a stream started, stopped and started again, and what it
sends the sensor on the way out of a with block."""

import math
import pathlib
from dataclasses import dataclass

import numpy as np
import pytest

import urg


@dataclass
class Link:
    name: str
    sim_arguments: tuple
    transport: str
    bit_rate_bps: int
    serial_number: str
    parameters: dict
    stream_command: str


LINKS = [
    Link(
        "pty-A240",
        ("--model", "A240"),
        "serial",
        115200,
        "S0000001",
        {"DMIN": "20", "DMAX": "5600", "ARES": "1024", "AMIN": "44", "AMAX": "725",
         "AFRT": "384", "SCAN": "600"},
        "MD0044072501000",
    ),
    Link(
        "tcp-C270",
        ("--model", "C270", "--tcp", "0"),
        "tcp",
        0,
        "S0000030",
        {"DMIN": "23", "DMAX": "30000", "ARES": "1440", "AMIN": "0", "AMAX": "1080",
         "AFRT": "540", "SCAN": "2400"},
        "MD0000108001000",
    ),
]


@pytest.fixture(params=LINKS, ids=lambda link: link.name)
def link(request):
    return request.param


def test_reads_what_the_sensor_is_and_closes_on_leaving_the_block(start_sim, link):
    sim = start_sim(*link.sim_arguments)
    with urg.Sensor(sim.device) as sensor:
        assert not sensor.closed and not sensor.streaming
        assert sensor.device == sim.device
        info = sensor.info()
        assert info["identity"]["vendor"] == "Example Sensors Inc."
        assert info["identity"]["protocol"] == "SCIP 2.0"
        assert info["identity"]["serial_number"] == link.serial_number
        assert info["identity"]["model"] == info["parameters"]["MODL"]
        assert {name: info["parameters"][name] for name in link.parameters} == link.parameters
        assert info["status"]["laser"] == "OFF"
        assert info["status"]["status"] == "Sensor works well."
        assert info["link"] == {
            "device": sim.device,
            "transport": link.transport,
            "bit_rate_bps": link.bit_rate_bps,
            "found_at_bps": link.bit_rate_bps,
        }

        scan = sensor.latest()
        assert sensor.streaming
        assert info["parameters"] == sensor.info()["parameters"]
        assert sensor.info()["status"] is None, "the sensor is not asked while it streams"
        assert scan.ranges_mm.dtype == np.int64
        assert len(scan.ranges_mm) == sensor.geometry.step_count
        assert scan.reply.startswith(link.stream_command.encode() + b"\n99b\n")
        assert scan.reply.endswith(b"\n\n")
    assert sensor.closed
    # The bring-up's last question, then the stream, and the laser off at the end.
    assert sim.commands()[-3:] == ["II", link.stream_command, "QT"]
    with pytest.raises(urg.SensorError) as raised:
        sensor.latest()
    assert raised.value.cause is urg.Failure.NOT_CONNECTED


def test_geometry_is_the_sensors_parameters(start_sim, link):
    sim = start_sim(*link.sim_arguments)
    with urg.Sensor(sim.device) as sensor:
        geometry = sensor.geometry
    parameters = {name: int(value) for name, value in link.parameters.items()}
    assert geometry.min_distance_mm == parameters["DMIN"]
    assert geometry.max_distance_mm == parameters["DMAX"]
    assert geometry.steps_per_turn == parameters["ARES"]
    assert geometry.first_step == parameters["AMIN"]
    assert geometry.last_step == parameters["AMAX"]
    assert geometry.front_step == parameters["AFRT"]
    assert geometry.motor_rpm == parameters["SCAN"]
    assert geometry.step_count == parameters["AMAX"] - parameters["AMIN"] + 1
    assert geometry.scan_period_s == pytest.approx(60.0 / parameters["SCAN"])
    resolution = 2 * math.pi / parameters["ARES"]
    assert geometry.angular_resolution_rad == pytest.approx(resolution)

    angles = geometry.angles_rad
    steps = np.arange(parameters["AMIN"], parameters["AMAX"] + 1)
    np.testing.assert_allclose(angles, (steps - parameters["AFRT"]) * resolution, atol=1e-12)
    assert angles[parameters["AFRT"] - parameters["AMIN"]] == 0.0
    with pytest.raises(ValueError):
        angles[0] = 1.0  # shared by every scan: read-only


def test_a_stopped_stream_ends_the_loop_and_starts_again(start_sim):
    sim = start_sim("--model", "C270")
    with urg.Sensor(sim.device) as sensor:
        seen = []
        for scan in sensor.scans():
            seen.append(scan.sensor_time_ms)
            if len(seen) == 3:
                sensor.stop()
        assert len(seen) == 3
        assert not sensor.streaming
        assert sensor.info()["status"]["laser"] == "OFF"

        again = next(sensor.scans())
        assert sensor.streaming
        assert again.sensor_time_ms > seen[-1]
    commands = sim.commands()
    assert commands[-5:] == ["MD0000108001000", "QT", "II", "MD0000108001000", "QT"]


@pytest.mark.parametrize("as_given", [str, pathlib.Path, str.encode], ids=["str", "path", "bytes"])
def test_a_device_is_a_path_as_the_file_system_has_it(start_sim, as_given):
    sim = start_sim("--model", "A240")
    with urg.Sensor(as_given(sim.device), bit_rate=19200) as sensor:
        assert sensor.device == sim.device
        assert sensor.info()["identity"]["serial_number"] == "S0000001"


def test_a_sensor_left_open_is_closed_when_it_is_freed(start_sim):
    sim = start_sim("--model", "A240")
    sensor = urg.Sensor(sim.device)
    sensor.latest()
    del sensor
    assert sim.commands()[-2:] == ["MD0044072501000", "QT"]
    with urg.Sensor(sim.device) as sensor:
        assert sensor.info()["status"]["laser"] == "OFF"
