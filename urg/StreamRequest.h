// SPDX-License-Identifier: Apache-2.0
#pragma once

// A scan request as the description of the stream it starts: the one place
// where a command's fields become what its scans carry and how far apart
// they come.

#include <chrono>

#include <urg/StreamDescription.h>

#include "ScanCommand.h"

namespace qrk {

// The stream that `request` (valid, a stream's) starts on a sensor that
// turns once each `scanPeriod`.
StreamDescription describeStream(const scip::ScanRequest& request,
                                 std::chrono::microseconds scanPeriod);

}  // namespace qrk
