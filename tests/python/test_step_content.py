# SPDX-License-Identifier: Apache-2.0
"""Intensity and echoes through urg.Sensor against urg-sim's reflectors scene:
the views beside ranges_mm, and the sensor that has no such command."""

import numpy as np
import pytest

import urg

MARKER_INTENSITY = 12000  # urg-sim's retro-reflective marker
PANE_INTENSITY = 300


def test_intensity_is_a_view_beside_the_ranges(start_sim):
    sim = start_sim("--model", "C270", "--scene", "reflectors")
    with urg.Sensor(sim.device) as sensor:
        scan = next(sensor.scans(intensity=True))
        assert scan.intensities.shape == scan.ranges_mm.shape
        assert scan.intensities.base is not None, "a view, not a copy"
        marker = np.flatnonzero(scan.intensities == MARKER_INTENSITY)
        assert marker.size > 0
        # The marker lies flush on the wall: its distances run on as the wall's.
        wall = scan.ranges_mm[marker[0] - 3 : marker[-1] + 4]
        assert np.all(np.abs(np.diff(wall)) < 10)
        assert scan.echoes.shape == (0, 3)
    assert sim.commands()[-2:] == ["ME0000108001000", "QT"]


def test_echoes_are_readings_by_three_with_a_count_each(start_sim):
    sim = start_sim("--model", "C270E", "--tcp", "0", "--scene", "reflectors")
    with urg.Sensor(sim.device) as sensor:
        scan = next(sensor.scans(intensity=True, echoes=True))
        assert scan.echoes.shape == (scan.ranges_mm.size, 3)
        assert np.array_equal(scan.echoes[:, 0], scan.ranges_mm)
        two = np.flatnonzero(scan.echo_counts == 2)
        assert two.size > 0, "the pane and the wall behind it"
        step = two[0]
        pane, wall, fill = scan.echoes[step]
        assert 0 < pane < wall and fill == 0
        assert list(scan.echo_intensities[step]) == [PANE_INTENSITY, 1000, 0]


def test_a_sensor_without_the_command_says_so_and_stays_open(start_sim):
    sim = start_sim("--model", "A240", "--fault", "wedge-on-intensity")
    with urg.Sensor(sim.device) as sensor:
        with pytest.raises(urg.SensorError) as raised:
            sensor.start(intensity=True)
        assert raised.value.cause == urg.Failure.NOT_OFFERED
        assert str(raised.value).startswith(sim.device + ": this sensor sends no intensity (")
        assert not sensor.closed
        assert next(sensor.scans()).intensities.size == 0
    assert not any(c[:2] in ("GE", "ME", "HD", "HE", "ND", "NE") for c in sim.commands())
