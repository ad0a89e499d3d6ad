// SPDX-License-Identifier: Apache-2.0
#pragma once

// The ROS 2 message type that recordings hold scans in, as an MCAP Schema:
// sensor_msgs/msg/LaserScan.

#include <string>

#include "Ros2MessageText.h"

namespace qrk {

inline constexpr char LASER_SCAN_SCHEMA_NAME[] = "sensor_msgs/msg/LaserScan";

// The schema's data: LaserScan's .msg text, then std_msgs/Header and
// builtin_interfaces/Time (Ros2MessageText.h).
const std::string& laserScanSchemaText();

}  // namespace qrk
