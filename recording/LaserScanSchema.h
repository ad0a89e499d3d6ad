// SPDX-License-Identifier: Apache-2.0
#pragma once

// The ROS 2 message type that recordings hold scans in, as an MCAP Schema:
// sensor_msgs/msg/LaserScan in the ros2msg encoding, its messages in CDR.

#include <string>

namespace qrk {

inline constexpr char LASER_SCAN_SCHEMA_NAME[] = "sensor_msgs/msg/LaserScan";
inline constexpr char LASER_SCAN_SCHEMA_ENCODING[] = "ros2msg";
inline constexpr char LASER_SCAN_MESSAGE_ENCODING[] = "cdr";

// The schema's data: LaserScan's .msg text, then for std_msgs/Header and
// builtin_interfaces/Time a line of 80 '=', a line "MSG: package/Type" and
// that type's .msg text, the form ROS 2's recorder writes.
const std::string& laserScanSchemaText();

}  // namespace qrk
