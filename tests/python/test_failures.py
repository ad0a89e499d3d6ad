# SPDX-License-Identifier: Apache-2.0
"""Every way urg.Sensor fails raises urg.SensorError: the cause as a
urg.Failure, the library's one line as its message. From naming the device
through opening it and bringing the sensor up to the stream itself."""

import os
import pickle
import socket

import pytest

import urg


def free_loopback_port():
    """A port on 127.0.0.1 that nothing listens on: one just given back."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        return listener.getsockname()[1]


def raised_by(device, **options):
    with pytest.raises(urg.SensorError) as raised:
        urg.Sensor(device, **options)
    return raised.value


def assert_one_line(error, begins):
    message = str(error)
    assert message.startswith(begins), message
    assert "\n" not in message


OPEN_FAILURES = [
    # name, device (made in tmp_path where it has {folder}), cause, the message's beginning
    ("no such path", "/dev/ttyACM-none", urg.Failure.NO_SUCH_DEVICE,
     "/dev/ttyACM-none: no such device ("),
    ("port out of range", "localhost:99999", urg.Failure.BAD_DEVICE_NAME,
     "localhost:99999: not a device name ("),
    ("no host", ":10940", urg.Failure.BAD_DEVICE_NAME, ":10940: not a device name ("),
    ("a plain file", "{folder}/plain.txt", urg.Failure.NOT_SERIAL,
     "{folder}/plain.txt: not a serial device ("),
    ("nothing listens", "127.0.0.1:{port}", urg.Failure.CONNECTION_REFUSED,
     "127.0.0.1:{port}: nothing listens there ("),
]


@pytest.mark.parametrize("case", OPEN_FAILURES, ids=[case[0] for case in OPEN_FAILURES])
def test_a_device_that_cannot_be_opened(tmp_path, case):
    _, device, cause, begins = case
    (tmp_path / "plain.txt").write_text("not a port\n")
    values = {"folder": tmp_path, "port": free_loopback_port()}
    error = raised_by(device.format(**values))
    assert error.cause is cause
    assert_one_line(error, begins.format(**values))


def test_a_port_where_nothing_answers_is_no_reply():
    master, slave = os.openpty()  # a sensor plugged in, saying nothing
    path = os.ttyname(slave)
    try:
        error = raised_by(path)
    finally:
        os.close(slave)
        os.close(master)
    assert error.cause is urg.Failure.NO_REPLY
    assert_one_line(error, f"{path}: no reply from the sensor at 115200, 19200, 57600 or 38400 bit/s")


def test_a_port_another_sensor_holds_is_in_use(start_sim):
    sim = start_sim("--model", "A240")
    with urg.Sensor(sim.device):
        error = raised_by(sim.device)
    assert error.cause is urg.Failure.IN_USE
    assert_one_line(error, f"{sim.device}: in use by another program (")


def test_a_network_sensor_serving_another_client_closes_at_once(start_sim):
    sim = start_sim("--model", "C270", "--tcp", "0")
    with urg.Sensor(sim.device):
        error = raised_by(sim.device)
    assert error.cause is urg.Failure.CLOSED_AT_ONCE
    assert_one_line(error, f"{sim.device}: the sensor accepted the connection and closed it at once")


STREAM_FAILURES = [
    # name, urg-sim's fault, cause, scans that still come at most, what the message says
    ("unplugged", "unplug-after=5", urg.Failure.LINK_LOST, 5, ": link lost ("),
    ("silent", "silent-after=3", urg.Failure.NO_SCAN, 3, ": no scan within 200 ms"),
    ("every sum wrong", "bad-sum=1", urg.Failure.NO_SCAN, 0,
     " dropped, the last for: data line with a wrong sum)"),
]


@pytest.mark.parametrize("case", STREAM_FAILURES, ids=[case[0] for case in STREAM_FAILURES])
def test_a_stream_that_fails_raises_from_the_loop_and_the_block_passes_it_on(start_sim, case):
    _, fault, cause, at_most, says = case
    sim = start_sim("--model", "C270", "--fault", fault)
    scans = 0
    with pytest.raises(urg.SensorError) as raised:
        with urg.Sensor(sim.device) as sensor:
            for _ in sensor.scans():
                scans += 1
    # Closing on the way out may fail too (the sensor is gone or silent): the
    # loop's failure is the one raised.
    assert raised.value.cause is cause
    assert scans <= at_most
    assert_one_line(raised.value, f"{sim.device}: ")
    assert says in str(raised.value)
    assert sensor.closed


def test_closing_a_sensor_whose_link_is_gone_says_so_and_leaves_it_closed(start_sim):
    sim = start_sim("--model", "C270", "--fault", "unplug-after=5")
    sensor = urg.Sensor(sim.device)
    with pytest.raises(urg.SensorError):
        for _ in sensor.scans():
            pass
    with pytest.raises(urg.SensorError) as again:
        sensor.latest()
    assert again.value.cause is urg.Failure.LINK_LOST
    with pytest.raises(urg.SensorError) as closing:
        sensor.close()
    assert closing.value.cause is urg.Failure.LINK_LOST
    assert sensor.closed
    sensor.close()  # nothing left to close

    with pytest.raises(urg.SensorError) as closed:
        sensor.scans()
    assert closed.value.cause is urg.Failure.NOT_CONNECTED
    with pytest.raises(urg.SensorError):
        sensor.info()


def test_a_sensor_error_is_an_os_error_that_survives_pickling():
    error = raised_by("/dev/ttyACM-none")
    assert isinstance(error, OSError)
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is urg.SensorError
    assert copy.cause is urg.Failure.NO_SUCH_DEVICE
    assert str(copy) == str(error)


def test_a_device_must_be_a_path_or_an_address():
    with pytest.raises(TypeError):
        urg.Sensor(42)
