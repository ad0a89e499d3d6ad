#include "UrgCtrl.h"

#include <chrono>
#include <cstdlib>

#include "Clock.h"
#include "ConnectSequence.h"
#include "DeviceAddress.h"
#include "ErrorText.h"
#include "ScanStream.h"
#include "SensorGeometry.h"
#include "SensorLink.h"
#include "SerialPortList.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

// The destructor waits this long for QT's reply: enough for a sensor that
// answers at all, short enough for an exit that must not hang.
constexpr milliseconds STOP_TIMEOUT(300);
// Without a sensor there is no scan period; capture() paces failures by this.
constexpr milliseconds UNCONNECTED_RETRY_PACE(100);

std::string chosenDevice(char const* device) {
    const char* replacement = std::getenv(DEVICE_VARIABLE);
    if (replacement != nullptr && replacement[0] != '\0') {
        return replacement;
    }
    return device == nullptr ? std::string() : std::string(device);
}

}  // namespace

struct UrgCtrl::Impl {
    std::string device;
    std::string failureText;
    SensorLink sensor;                  // its link is set while the device is open
    std::unique_ptr<ScanStream> scans;  // set while connected

    // The connected sensor's geometry; all zero when not connected.
    const SensorGeometry& geometry() const {
        static const SensorGeometry UNCONNECTED;
        return scans ? scans->geometry() : UNCONNECTED;
    }

    void setFailure(Failure failure, const std::string& detail) {
        failureText = qrk::failureText(failure, device, detail, [] { return listSerialPorts(); });
    }

    // A port whose other end is gone is closed at once, so that the system
    // can give its name to the sensor when it is plugged in again. The link
    // and the scan stream stay: they report the loss without the port.
    void closePortIfHungUp() {
        if (sensor.link && sensor.link->hungUp()) {
            sensor.speed = nullptr;  // belongs to the port
            sensor.stream.reset();
        }
    }

    // Stops the stream, waiting for the sensor's reply until `stopDeadline`,
    // and closes the port. The port closes whether the sensor answered or
    // not: there is no one to tell.
    void disconnect(Deadline stopDeadline) {
        if (sensor.link && !sensor.link->hungUp()) {
            (void)stopStream(*sensor.link, stopDeadline);
        }
        scans.reset();
        sensor.link.reset();  // before the stream it talks on
        sensor = SensorLink{};
    }
};

UrgCtrl::UrgCtrl() : impl_(std::make_unique<Impl>()) {}

UrgCtrl::~UrgCtrl() {
    impl_->disconnect(Deadline::after(STOP_TIMEOUT));
}

bool UrgCtrl::connect(char const* device, long baudRate) {
    Impl& impl = *impl_;
    impl.disconnect(Deadline::after(STOP_TIMEOUT));
    const Deadline deadline = Deadline::after(CONNECT_BUDGET);
    impl.device = chosenDevice(device);
    Result<SensorLink> opened = openSensorLink(impl.device, baudRate, deadline);
    if (!opened.ok()) {
        impl.setFailure(opened.failure(), opened.detail());
        return false;
    }
    impl.sensor = std::move(*opened);
    Result<StreamStart> stream = startSensorStream(impl.sensor, deadline);
    if (!stream.ok()) {
        impl.setFailure(stream.failure(), stream.detail());
        // Only a stream started without its acknowledgement could be running:
        // QT goes out, but connect() does not wait for the reply.
        impl.disconnect(Deadline::now());
        return false;
    }
    impl.scans = std::make_unique<ScanStream>(*impl.sensor.link, stream->geometry, stream->echo,
                                              stream->replyInterval);
    impl.failureText.clear();
    impl.closePortIfHungUp();
    return true;
}

const char* UrgCtrl::what() const {
    return impl_->failureText.c_str();
}

int UrgCtrl::capture(std::vector<long>& rangesMm, long* timestampMs) {
    Impl& impl = *impl_;
    if (!impl.scans) {
        rangesMm.clear();
        steadyClock().sleepUntil(steadyClock().now() + UNCONNECTED_RETRY_PACE);
        impl.setFailure(Failure::NotConnected, {});
        return -1;
    }
    Result<Scan> scan = impl.scans->capture();
    impl.closePortIfHungUp();
    if (!scan.ok()) {
        rangesMm.clear();
        impl.setFailure(scan.failure(), scan.detail());
        return -1;
    }
    rangesMm = std::move(scan->rangesMm);
    if (timestampMs != nullptr) {
        *timestampMs = scan->timestampMs;
    }
    return static_cast<int>(rangesMm.size());
}

double UrgCtrl::index2rad(int index) const {
    return impl_->scans ? impl_->geometry().index2rad(index) : 0.0;
}

long UrgCtrl::minDistance() const {
    return impl_->geometry().minDistanceMm;
}

long UrgCtrl::maxDistance() const {
    return impl_->geometry().maxDistanceMm;
}

}  // namespace qrk
