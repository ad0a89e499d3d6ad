#include "SensorLink.h"

#include "SensorProbe.h"
#include "SerialPort.h"
#include "TcpStream.h"

namespace qrk {

namespace {

Result<SensorLink> openSerial(const std::string& path, long bitRate, Deadline deadline) {
    Result<std::unique_ptr<SerialPort>> port = SerialPort::open(path, bitRate);
    if (!port.ok()) {
        return port.why();
    }
    SensorLink sensor;
    sensor.speed = port->get();
    sensor.stream = std::move(*port);
    sensor.link = std::make_unique<ScipLink>(*sensor.stream);
    Result<SensorFound> found = findSensor(*sensor.link, sensor.speed, deadline);
    if (!found.ok()) {
        return found.why();
    }
    if (found->foundAtBps != bitRate) {
        found = switchBitRate(*sensor.link, *sensor.speed, bitRate, *found, deadline);
        if (!found.ok()) {
            return found.why();
        }
    }
    sensor.foundAtBps = found->foundAtBps;
    sensor.foundMidReply = found->midReply;
    Result<Done> prepared = prepareSensor(*sensor.link, deadline, found->stopAnswered);
    if (!prepared.ok()) {
        return prepared.why();
    }
    return sensor;
}

Result<SensorLink> openNetwork(const DeviceAddress& address, Deadline deadline) {
    Result<std::unique_ptr<TcpStream>> connection =
        TcpStream::connect(address.host, address.port, deadline);
    if (!connection.ok()) {
        return connection.why();
    }
    SensorLink sensor;
    sensor.transport = Transport::Tcp;
    sensor.stream = std::move(*connection);
    sensor.link = std::make_unique<ScipLink>(*sensor.stream);
    Result<SensorFound> found = findSensor(*sensor.link, nullptr, deadline);
    if (!found.ok()) {
        return failureOnLink(sensor, found.why());
    }
    Result<Done> prepared = prepareSensor(*sensor.link, deadline, found->stopAnswered);
    if (!prepared.ok()) {
        return failureOnLink(sensor, prepared.why());
    }
    return sensor;
}

}  // namespace

Failed failureOnLink(const SensorLink& sensor, Failed why) {
    // A network sensor serves one client at a time and closes the door on
    // the next: a connection closed on us says that, where on a serial line
    // it means the port went away.
    if (sensor.transport == Transport::Tcp && why.failure == Failure::LinkLost) {
        return failed(Failure::ClosedAtOnce);
    }
    // Found in the middle of a long reply and silent since: it was streaming
    // on a slow line, and what it still had to send filled the wait.
    if (sensor.foundMidReply &&
        (why.failure == Failure::NoReply || why.failure == Failure::NotScip2)) {
        return failed(Failure::StaleStream, "at " + std::to_string(sensor.bitRateBps()) + " bit/s");
    }
    return why;
}

Result<SensorLink> openSensorLink(const std::string& device, long bitRate, Deadline deadline) {
    Result<DeviceAddress> address = parseDeviceAddress(device);
    if (!address.ok()) {
        return address.why();
    }
    if (address->transport == Transport::Tcp) {
        return openNetwork(*address, deadline);
    }
    return openSerial(address->path, bitRate, deadline);
}

Result<StreamStart> startSensorStream(SensorLink& sensor, Deadline deadline) {
    Result<StreamStart> started = startStream(*sensor.link, deadline, sensor.bitRateBps());
    if (!started.ok()) {
        return failureOnLink(sensor, started.why());
    }
    return started;
}

}  // namespace qrk
