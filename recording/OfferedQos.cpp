// SPDX-License-Identifier: Apache-2.0
#include "OfferedQos.h"

namespace qrk {

namespace {

// Builds the YAML text of one publisher profile by joining key lines in a fixed order, with the
// offer supplying depth, reliability and durability and constants the rest.
constexpr int HISTORY_KEEP_LAST = 1;
constexpr int LIVELINESS_SYSTEM_DEFAULT = 0;

std::string line(const char* key, int value) {
    return std::string(key) + ": " + std::to_string(value) + "\n";
}

std::string noDuration(const char* key) {
    return std::string("  ") + key + ":\n    sec: 0\n    nsec: 0\n";
}

}  // namespace

std::string offeredQosProfiles(const QosOffer& offer) {
    // line() adds no indent because the first key follows "- "; the others need two spaces to line
    // up under it, which noDuration() brings itself.
    return "- " + line("history", HISTORY_KEEP_LAST) + "  " + line("depth", offer.keepLast) + "  " +
           line("reliability", static_cast<int>(offer.reliability)) + "  " +
           line("durability", static_cast<int>(offer.durability)) + noDuration("deadline") +
           noDuration("lifespan") + "  " + line("liveliness", LIVELINESS_SYSTEM_DEFAULT) +
           noDuration("liveliness_lease_duration") + "  avoid_ros_namespace_conventions: false";
}

}  // namespace qrk
