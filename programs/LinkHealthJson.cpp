// SPDX-License-Identifier: Apache-2.0
#include "LinkHealthJson.h"

#include <cmath>

namespace qrk::programs {

nlohmann::json linkHealthJson(const LinkHealth& health) {
    nlohmann::json json;
    // The member pointers drive the loop, so a count added to the table appears here unchanged.
    for (const LinkHealthCount& count : LINK_HEALTH_COUNTS) {
        json[count.name] = health.*count.member;
    }
    json[LINK_HEALTH_LAST_DAMAGE] = health.lastDamage;
    // Infinity becomes 0 too, not just NaN.
    json[LINK_HEALTH_CLOCK_DRIFT] =
        std::isfinite(health.clockDriftPpm) ? health.clockDriftPpm : 0.0;
    return json;
}

}  // namespace qrk::programs
