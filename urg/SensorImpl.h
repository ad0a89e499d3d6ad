// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a Sensor is inside: one sensor's session and the library's policies
// around it (the budget of each call, the stop's wait, the failure kept for
// what()). Sensor is this behind its public calls; UrgCtrl, the viewer's
// class, is an adapter over a Sensor that reaches it here.

#include <urg/Sensor.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Deadline.h"
#include "ErrorText.h"
#include "Result.h"
#include "SensorSession.h"

namespace qrk {

// Hidden, though the class it belongs to is exported: nothing of it is the
// library's interface.
struct __attribute__((visibility("hidden"))) Sensor::Impl {
    std::unique_ptr<SensorSession> session;  // set while open
    Geometry geometry;
    SensorIdentity identity;
    LinkInfo link;
    Failure failure = Failure::None;
    std::string failureText;
    // How the texts offer another device: UrgCtrl's through URG_DEVICE.
    AnotherDevice another = AnotherDevice::AsTheProgramNamesIt;
    std::chrono::nanoseconds timeOffset{0};  // added to each scan's measuredAt

    bool fail(Failure cause, const std::string& detail);
    bool fail(const Failed& why) { return fail(why.failure, why.detail); }
    bool succeed();

    // Opens `device` for `openFor` within `deadline`; nothing may be open.
    // Sends no question beyond what finding the sensor needs.
    bool open(const std::string& device, long bitRateBps, SensorSession::OpenFor openFor,
              Deadline deadline);
    // Asks the open sensor's identity (VV), within `deadline`.
    bool readIdentity(Deadline deadline);
    // Starts the stream, acknowledged within `deadline`, read as `taking`
    // asks; a failure leaves nothing open.
    bool start(Deadline deadline, SensorSession::Taking taking,
               StepContent content = StepContent::Distance);
    // The oldest scan not handed out, or the newest, into `scan`, waiting
    // at most `maxWait` when given: false with failure None when it passed.
    bool take(Scan& scan, bool newestOnly, std::optional<std::chrono::milliseconds> maxWait);
    // Stops the stream, waiting STOP_TIMEOUT and a scan reply's crossing of
    // a slow line for the sensor to confirm.
    bool stop();
    // As stop(), then the link is closed either way.
    bool close();

    // What is known of an open sensor goes with it.
    void forget();
};

}  // namespace qrk
