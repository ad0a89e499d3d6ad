// SPDX-License-Identifier: Apache-2.0
#pragma once

// A stamp as a ROS 2 message header carries it (builtin_interfaces/Time).

#include <cstdint>
#include <optional>

#include "WallTime.h"

namespace qrk {

struct RosTime {
    std::int32_t sec = 0;
    std::uint32_t nanosec = 0;
};

// None for a time before 1970 or past the header's 32-bit seconds.
std::optional<RosTime> rosTime(WallTimeNs time);

}  // namespace qrk
