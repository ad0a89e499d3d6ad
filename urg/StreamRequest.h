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

}  // namespace qrk
