// SPDX-License-Identifier: Apache-2.0
#pragma once

// Time on the host's system clock, as recordings keep it.

#include <chrono>

namespace qrk {

// Nanoseconds since the Unix epoch on the host's system clock: an MCAP log or
// publish time, and the stamp of a ROS message header.
using WallTimeNs = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

}  // namespace qrk
