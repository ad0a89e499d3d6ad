// SPDX-License-Identifier: Apache-2.0
#pragma once

// A stream's health (qrk::LinkHealth) as the programs write it: one JSON
// object of its fields by one set of names, for urg-record's health channel
// and its files' metadata, and the field list the Python module's dict
// follows. A new field of LinkHealth is added here once.

#include <cstdint>

#include <urg/LinkHealth.h>
#include <nlohmann/json.hpp>

namespace qrk::programs {

// The whole counts of LinkHealth, by the names the programs give them.
struct LinkHealthCount {
    const char* name;
    std::uint64_t LinkHealth::*member;
};
inline constexpr LinkHealthCount LINK_HEALTH_COUNTS[] = {
    {"bytes", &LinkHealth::bytes},
    {"scans", &LinkHealth::scans},
    {"lost_scans", &LinkHealth::lostScans},
    {"damaged_replies", &LinkHealth::damagedReplies},
    {"dropped_for_room", &LinkHealth::droppedForRoom},
};
inline constexpr char LINK_HEALTH_LAST_DAMAGE[] = "last_damage";
inline constexpr char LINK_HEALTH_CLOCK_DRIFT[] = "clock_drift_ppm";

// The counts, last_damage and clock_drift_ppm (0 while not fitted, never
// NaN: JSON has none).
nlohmann::json linkHealthJson(const LinkHealth& health);

}  // namespace qrk::programs
