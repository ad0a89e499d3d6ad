// SPDX-License-Identifier: Apache-2.0
#include "Ros2Header.h"

#include <cstdint>
#include <limits>

namespace qrk {

namespace {

constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;

}  // namespace

bool headerHolds(WallTimeNs stamp) {
    const std::int64_t stampNs = stamp.time_since_epoch().count();
    // The sign is tested on the nanoseconds, because division truncates toward zero: -1 ns gives
    // second 0 and would pass for 1970.
    return stampNs >= 0 && stampNs / NS_PER_SECOND <= std::numeric_limits<std::int32_t>::max();
}

void writeHeader(CdrWriter& cdr, WallTimeNs stamp, const std::string& frameId) {
    const std::int64_t stampNs = stamp.time_since_epoch().count();
    // Both casts keep the value only for a stamp headerHolds accepts; 1'500'000'000 ns becomes sec
    // 1, nanosec 500'000'000.
    cdr.int32(static_cast<std::int32_t>(stampNs / NS_PER_SECOND));
    cdr.uint32(static_cast<std::uint32_t>(stampNs % NS_PER_SECOND));
    cdr.string(frameId);
}

}  // namespace qrk
