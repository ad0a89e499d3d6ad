// SPDX-License-Identifier: Apache-2.0
#pragma once

// std_msgs/Header in CDR, the first field of every stamped ROS 2 message:
// builtin_interfaces/Time {int32 sec, uint32 nanosec}, then the frame id.

#include <string>

#include "CdrWriter.h"
#include "WallTime.h"

namespace qrk {

// Whether a header can hold `stamp`: not before 1970, nor past what 32-bit
// seconds hold (2038).
bool headerHolds(WallTimeNs stamp);

// Writes the header; `stamp` is one it holds.
void writeHeader(CdrWriter& cdr, WallTimeNs stamp, const std::string& frameId);

}  // namespace qrk
