// SPDX-License-Identifier: Apache-2.0
#include "RosTime.h"

#include <limits>

namespace qrk {

std::optional<RosTime> rosTime(WallTimeNs time) {
    constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;
    const std::int64_t ns = time.time_since_epoch().count();
    const std::int64_t wholeSeconds = ns / NS_PER_SECOND;
    // -1 ns divides to 0 whole seconds, so only the sign test rejects it; the upper test keeps the
    // cast to sec in range, up to 2147483647.
    if (ns < 0 || wholeSeconds > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return RosTime{static_cast<std::int32_t>(wholeSeconds),
                   static_cast<std::uint32_t>(ns % NS_PER_SECOND)};
}

}  // namespace qrk
