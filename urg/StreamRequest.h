// SPDX-License-Identifier: Apache-2.0
#pragma once

// A scan request as the description of the stream it starts: the one place
// where a command's fields become what its scans carry and how far apart
// they come.

#include <chrono>

#include <urg/Geometry.h>
#include <urg/StreamDescription.h>

#include "ScanCommand.h"

namespace qrk {

// The stream that `request` (valid, a stream's) starts on a sensor that
// turns once each `scanPeriod`.
StreamDescription describeStream(const scip::ScanRequest& request,
                                 std::chrono::microseconds scanPeriod);

// The step values of the commands that ask for `content`, full-width.
scip::StepValues stepValuesFor(StepContent content);
// Those of the running stream `stream` (its short form included).
scip::StepValues stepValuesOf(const StreamDescription& stream);

// What `content` adds to distances, as a user is told that a sensor does not
// send it: "intensity", "echoes", "echoes with intensity".
const char* contentName(StepContent content);

// The steps a turn of the 240-degree class (PP's ARES) that has no
// intensity or echo command and has been left silent by one until its power
// was cycled: it is never sent one.
constexpr int DISTANCE_ONLY_STEPS_PER_TURN = 1024;
constexpr bool neverAskedBeyondDistance(const Geometry& geometry) {
    return geometry.stepsPerTurn == DISTANCE_ONLY_STEPS_PER_TURN;
}

}  // namespace qrk
