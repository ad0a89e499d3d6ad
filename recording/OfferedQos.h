// SPDX-License-Identifier: Apache-2.0
#pragma once

// A publisher's quality of service as ROS 2's recorder keeps it with a
// channel, in its metadata "offered_qos_profiles": a YAML sequence of one
// profile, every key present, each policy as its integer (the form every
// ROS 2 distribution reads; the names are refused by the older ones),
// durations as sec and nsec (0: the default, no limit), no newline at the
// end. A player publishes the topic with it.

#include <string>

namespace qrk {

inline constexpr char OFFERED_QOS_KEY[] = "offered_qos_profiles";

// The policies' numbers, as ROS 2's middleware interface has them.
enum class QosReliability { Reliable = 1, BestEffort = 2 };
enum class QosDurability { TransientLocal = 1, Volatile = 2 };

// A keep-last profile; liveliness the system's default.
struct QosOffer {
    int keepLast = 10;  // messages a publisher queues for a subscriber
    QosReliability reliability = QosReliability::Reliable;
    QosDurability durability = QosDurability::Volatile;
};

std::string offeredQosProfiles(const QosOffer& offer);

}  // namespace qrk
