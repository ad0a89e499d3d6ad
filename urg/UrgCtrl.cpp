// SPDX-License-Identifier: Apache-2.0
#include <urg/UrgCtrl.h>

#include <cstdlib>

#include <urg/Sensor.h>

#include "Clock.h"
#include "SensorImpl.h"

namespace qrk {

namespace {

constexpr char NOT_CONNECTED[] = "not connected (connect() has not succeeded)";

// A non-empty DEVICE_VARIABLE in the environment wins over the caller's argument. A null argument
// becomes an empty string, since building a std::string from null is undefined.
std::string chosenDevice(char const* device) {
    const char* replacement = std::getenv(DEVICE_VARIABLE);
    if (replacement != nullptr && replacement[0] != '\0') {
        return replacement;
    }
    return device == nullptr ? std::string() : std::string(device);
}

}  // namespace

// A Sensor whose policies are the library's, and what the viewer's contract
// adds to them: URG_DEVICE, one budget for connect() with its stream's
// start, the newest scan read in the caller's thread, a failure kept until
// the next connect() succeeds, a pace for capture() without a connection.
struct UrgCtrl::Impl {
    Sensor sensor;
    Failure failure = Failure::None;
    std::string failureText;
    // The scan taken last: its buffers, and the caller's vector traded into
    // it, go back to the reader, so that a running stream allocates nothing.
    Scan taken;
    // index2rad() of each reading of the running stream, worked out once at
    // connect(): the viewer asks it for every point of every frame.
    std::vector<double> anglesRad;

    Sensor::Impl& core() { return *sensor.impl_; }

    // The Sensor's last failure, kept until connect() next succeeds.
    bool keepFailure() {
        failure = core().failure;
        failureText = core().failureText;
        return false;
    }
};

UrgCtrl::UrgCtrl() : impl_(std::make_unique<Impl>()) {
    impl_->core().another = AnotherDevice::ThroughUrgDevice;
}

UrgCtrl::~UrgCtrl() = default;  // the Sensor stops its stream and closes

bool UrgCtrl::connect(char const* device, long bitRateBps) {
    Impl& impl = *impl_;
    (void)impl.sensor.close();
    impl.anglesRad.clear();
    const Deadline deadline = Deadline::after(CONNECT_BUDGET);
    Sensor::Impl& core = impl.core();
    if (!core.open(chosenDevice(device), bitRateBps, SensorSession::OpenFor::Streaming, deadline) ||
        !core.start(deadline, SensorSession::Taking::NewestOnly)) {
        return impl.keepFailure();
    }
    const Geometry& geometry = impl.sensor.geometry();
    const StreamDescription& stream = impl.sensor.stream();
    for (int index = 0; index < stream.valuesPerScan(); ++index) {
        impl.anglesRad.push_back(geometry.angleRad(index, stream.clusterSteps));
    }
    impl.failure = Failure::None;
    impl.failureText.clear();
    return true;
}

const char* UrgCtrl::what() const {
    return impl_->failureText.c_str();
}

Failure UrgCtrl::failure() const {
    return impl_->failure;
}

int UrgCtrl::capture(std::vector<long>& rangesMm, long* timestampMs) {
    Impl& impl = *impl_;
    if (!impl.sensor.isStreaming()) {
        rangesMm.clear();
        steadyClock().sleepUntil(steadyClock().now() + UNCONNECTED_PACE);
        impl.core().fail(Failure::NotConnected, NOT_CONNECTED);
        impl.keepFailure();
        return -1;
    }
    if (!impl.core().take(impl.taken, true, std::nullopt)) {
        rangesMm.clear();
        impl.keepFailure();
        return -1;
    }
    rangesMm.swap(impl.taken.rangesMm);
    if (timestampMs != nullptr) {
        *timestampMs = static_cast<long>(impl.taken.sensorTime.time_since_epoch().count());
    }
    return static_cast<int>(rangesMm.size());
}

double UrgCtrl::index2rad(int index) const {
    const Sensor& sensor = impl_->sensor;
    if (!sensor.isOpen()) {
        return 0.0;
    }
    const std::vector<double>& angles = impl_->anglesRad;
    if (index >= 0 && static_cast<std::size_t>(index) < angles.size()) {
        return angles[static_cast<std::size_t>(index)];
    }
    return sensor.geometry().angleRad(index, sensor.stream().clusterSteps);
}

long UrgCtrl::minDistance() const {
    return impl_->sensor.geometry().minDistanceMm;
}

long UrgCtrl::maxDistance() const {
    return impl_->sensor.geometry().maxDistanceMm;
}

}  // namespace qrk
