// SPDX-License-Identifier: Apache-2.0
#include "LaserScanSchema.h"

#include "Ros2MessageText.h"

namespace qrk {

namespace {

// LaserScan and MultiEchoLaserScan alike, up to range_max.
constexpr char SCAN_HEAD_MSG[] =
    R"(# One sweep of a planar range finder: readings at evenly spaced angles.
#
# Angles turn counter-clockwise about the sensor's up axis, 0 straight ahead.
# A range outside [range_min, range_max] is no distance: consumers discard it.
# +Inf: nothing within range; -Inf: too near to measure; NaN: a failed reading.

std_msgs/Header header   # stamp: when the sweep was taken; frame_id: the sensor's frame

float32 angle_min        # angle of the first reading [rad]
float32 angle_max        # angle of the last reading [rad]
float32 angle_increment  # angle between two neighbouring readings [rad]

float32 time_increment   # time between two neighbouring readings [s]
float32 scan_time        # time between two sweeps [s]

float32 range_min        # shortest distance measured [m]
float32 range_max        # longest distance measured [m]
)";

// The raw string opens with a line break, so joined to the head, which ends in one of its own, it
// leaves a blank line before ranges.
constexpr char LASER_SCAN_READINGS_MSG[] =
    R"(
float32[] ranges         # [m]
float32[] intensities    # in the device's own unit; empty when it sends none
)";

// Takes the place of the LaserScan readings after the same head. Each element is a LaserEcho
// holding an array, so every reading can have its own number of echoes.
constexpr char MULTI_ECHO_READINGS_MSG[] =
    R"(
LaserEcho[] ranges       # each reading's echoes, nearest first [m]
LaserEcho[] intensities  # in the device's own unit; empty when it sends none
)";

// The readings above write LaserEcho without a package, which ROS resolves within the message's
// own package, sensor_msgs; the dependency is listed under this full name.
constexpr char LASER_ECHO_TYPE[] = "sensor_msgs/LaserEcho";
constexpr char LASER_ECHO_MSG[] =
    R"(# The echoes of one reading of a multi-echo scan.

float32[] echoes  # one value per echo
)";

}  // namespace

// Joined once, on the first call, in a function-local static: the initialisation is thread-safe,
// and later calls return the same string.
const std::string& laserScanSchemaText() {
    static const std::string TEXT = std::string(SCAN_HEAD_MSG) + LASER_SCAN_READINGS_MSG +
                                    schemaDependency(HEADER_TYPE, headerMessageText()) +
                                    schemaDependency(TIME_TYPE, timeMessageText());
    return TEXT;
}

const std::string& multiEchoLaserScanSchemaText() {
    // LaserEcho is joined as a third dependency because the readings use it; a reader needs its
    // definition to decode the arrays.
    static const std::string TEXT = std::string(SCAN_HEAD_MSG) + MULTI_ECHO_READINGS_MSG +
                                    schemaDependency(HEADER_TYPE, headerMessageText()) +
                                    schemaDependency(TIME_TYPE, timeMessageText()) +
                                    schemaDependency(LASER_ECHO_TYPE, LASER_ECHO_MSG);
    return TEXT;
}

}  // namespace qrk
