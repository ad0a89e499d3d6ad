// SPDX-License-Identifier: Apache-2.0
#include <urg/UrgCtrl.h>

#include <chrono>
#include <cstdlib>

#include "Clock.h"
#include "ConnectSequence.h"
#include "DeviceAddress.h"
#include "ErrorText.h"
#include "SensorSession.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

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
    Failure failure = Failure::None;
    std::string failureText;
    std::unique_ptr<SensorSession> session;  // set while connected
    // The scan taken last: its buffers, and the caller's vector traded into
    // it, go back to the reader, so that a running stream allocates nothing.
    Scan taken;

    void setFailure(Failure cause, const std::string& detail) {
        failure = cause;
        failureText = describeFailure(cause, device, detail);
    }

    void disconnect() {
        if (session) {
            (void)session->close(Deadline::after(STOP_TIMEOUT));
            session.reset();
        }
    }
};

UrgCtrl::UrgCtrl() : impl_(std::make_unique<Impl>()) {}

UrgCtrl::~UrgCtrl() {
    impl_->disconnect();
}

bool UrgCtrl::connect(char const* device, long bitRateBps) {
    Impl& impl = *impl_;
    impl.disconnect();
    const Deadline deadline = Deadline::after(CONNECT_BUDGET);
    impl.device = chosenDevice(device);
    Result<std::unique_ptr<SensorSession>> opened = openSession(impl.device, bitRateBps, deadline);
    if (!opened.ok()) {
        impl.setFailure(opened.failure(), opened.detail());
        return false;
    }
    Result<Done> started = (*opened)->start(deadline, SensorSession::Taking::NewestOnly);
    if (!started.ok()) {
        impl.setFailure(started.failure(), started.detail());
        return false;
    }
    impl.session = std::move(*opened);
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
    if (!impl.session) {
        rangesMm.clear();
        steadyClock().sleepUntil(steadyClock().now() + UNCONNECTED_RETRY_PACE);
        impl.setFailure(Failure::NotConnected, {});
        return -1;
    }
    Result<Done> taken = impl.session->newest(impl.taken);
    if (!taken.ok()) {
        rangesMm.clear();
        impl.setFailure(taken.failure(), taken.detail());
        return -1;
    }
    rangesMm.swap(impl.taken.rangesMm);
    if (timestampMs != nullptr) {
        *timestampMs = static_cast<long>(impl.taken.sensorTime.time_since_epoch().count());
    }
    return static_cast<int>(rangesMm.size());
}

double UrgCtrl::index2rad(int index) const {
    return impl_->session ? impl_->session->geometry().angleRad(index) : 0.0;
}

long UrgCtrl::minDistance() const {
    return impl_->session ? impl_->session->geometry().minDistanceMm : 0;
}

long UrgCtrl::maxDistance() const {
    return impl_->session ? impl_->session->geometry().maxDistanceMm : 0;
}

}  // namespace qrk
