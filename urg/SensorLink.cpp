#include "SensorLink.h"

#include "SensorProbe.h"
#include "SerialPort.h"
#include "TcpStream.h"

namespace qrk {

namespace {

// A network sensor serves one client at a time and closes the door on the
// next: a connection closed before the stream runs says that, where on a
// serial line it means the port went away.
Failed whileConnecting(Transport transport, Failed why) {
    if (transport == Transport::Tcp && why.failure == Failure::LinkLost) {
        return failed(Failure::ClosedAtOnce);
    }
    return why;
}

Result<SensorLink> openSerial(const std::string& path, long bitRate, Deadline deadline) {
    Result<std::unique_ptr<SerialPort>> port = SerialPort::open(path, bitRate);
    if (!port.ok()) {
        return port.why();
    }
    SensorLink sensor;
    sensor.speed = port.value->get();
    sensor.stream = std::move(*port.value);
    sensor.link = std::make_unique<ScipLink>(*sensor.stream);
    Result<SensorFound> found = findSensor(*sensor.link, sensor.speed, deadline);
    if (!found.ok()) {
        return found.why();
    }
    if (found.value->foundAtBps != bitRate) {
        found = switchBitRate(*sensor.link, *sensor.speed, bitRate, *found.value, deadline);
        if (!found.ok()) {
            return found.why();
        }
    }
    sensor.foundAtBps = found.value->foundAtBps;
    Result<Done> prepared = prepareSensor(*sensor.link, deadline, found.value->stopAnswered);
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
    sensor.stream = std::move(*connection.value);
    sensor.link = std::make_unique<ScipLink>(*sensor.stream);
    Result<SensorFound> found = findSensor(*sensor.link, nullptr, deadline);
    if (!found.ok()) {
        return whileConnecting(Transport::Tcp, found.why());
    }
    Result<Done> prepared = prepareSensor(*sensor.link, deadline, found.value->stopAnswered);
    if (!prepared.ok()) {
        return whileConnecting(Transport::Tcp, prepared.why());
    }
    return sensor;
}

}  // namespace

Result<SensorLink> openSensorLink(const std::string& device, long bitRate, Deadline deadline) {
    Result<DeviceAddress> address = parseDeviceAddress(device);
    if (!address.ok()) {
        return address.why();
    }
    if (address.value->transport == Transport::Tcp) {
        return openNetwork(*address.value, deadline);
    }
    return openSerial(address.value->path, bitRate, deadline);
}

Result<StreamStart> startSensorStream(SensorLink& sensor, Deadline deadline) {
    Result<StreamStart> started = startStream(*sensor.link, deadline, sensor.bitRateBps());
    if (!started.ok()) {
        return whileConnecting(sensor.transport, started.why());
    }
    return started;
}

}  // namespace qrk
