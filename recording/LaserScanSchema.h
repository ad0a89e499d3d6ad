// SPDX-License-Identifier: Apache-2.0
#pragma once

// The ROS 2 message types that recordings hold scans in, as MCAP Schemas:
// sensor_msgs/msg/LaserScan, and sensor_msgs/msg/MultiEchoLaserScan for
// every echo.

#include <string>

#include "Ros2MessageText.h"

namespace qrk {

inline constexpr char LASER_SCAN_SCHEMA_NAME[] = "sensor_msgs/msg/LaserScan";

// The schema's data: LaserScan's .msg text, then std_msgs/Header and
// builtin_interfaces/Time (Ros2MessageText.h).
const std::string& laserScanSchemaText();

inline constexpr char MULTI_ECHO_LASER_SCAN_SCHEMA_NAME[] = "sensor_msgs/msg/MultiEchoLaserScan";

// LaserScan's text up to range_max, then LaserEcho[] ranges and
// intensities; std_msgs/Header, builtin_interfaces/Time and
// sensor_msgs/LaserEcho follow.
const std::string& multiEchoLaserScanSchemaText();

}  // namespace qrk
