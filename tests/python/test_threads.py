# SPDX-License-Identifier: Apache-2.0
"""One urg.Sensor shared by Python threads: a loop in one thread ends when
another stops the stream or closes the sensor, and their calls take turns
meanwhile."""

import threading

import numpy as np
import pytest

import urg

SCANS_BEFORE_STOPPING = 5


@pytest.mark.parametrize("ending", ["stop", "close"])
def test_a_loop_in_another_thread_ends_when_the_stream_ends(start_sim, ending):
    sim = start_sim("--model", "C270")
    sensor = urg.Sensor(sim.device)
    stamps = []
    raised = []
    enough = threading.Event()

    def read():
        try:
            for scan in sensor.scans():
                stamps.append(scan.sensor_time_ms)
                if len(stamps) == SCANS_BEFORE_STOPPING:
                    enough.set()
        except BaseException as error:  # the test's thread must see it
            raised.append(error)
        finally:
            enough.set()

    reader = threading.Thread(target=read)
    reader.start()
    assert enough.wait(10)
    # Calls from this thread while the other one waits.
    assert sensor.health()["scans"] >= SCANS_BEFORE_STOPPING
    assert sensor.info()["status"] is None
    getattr(sensor, ending)()
    reader.join(10)
    assert not reader.is_alive()
    assert raised == []
    assert np.diff(stamps).tolist() == [25] * (len(stamps) - 1)
    assert not sensor.streaming
    assert sensor.closed == (ending == "close")
    sensor.close()
    assert sim.commands()[-1] == "QT"
