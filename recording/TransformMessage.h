// SPDX-License-Identifier: Apache-2.0
#pragma once

// Static transforms as a ROS 2 tf2_msgs/msg/TFMessage in CDR: where each
// sensor's frame sits in a common parent frame, so that a viewer can show
// several sensors in one scene. Pure: no I/O.

#include <cstdint>
#include <string>
#include <vector>

#include "BasicResult.h"
#include "WallTime.h"

namespace qrk {

inline constexpr char TRANSFORM_SCHEMA_NAME[] = "tf2_msgs/msg/TFMessage";
inline constexpr char STATIC_TRANSFORMS_TOPIC[] = "/tf_static";

// A child frame's pose in its parent: a translation in metres, then a
// rotation as a unit quaternion.
struct FramePose {
    std::string parentFrame;
    std::string childFrame;
    double xM = 0;
    double yM = 0;
    double zM = 0;
    double qx = 0;
    double qy = 0;
    double qz = 0;
    double qw = 1;
};

// The rotation of yaw about z, then pitch about the new y, then roll about
// the new x (radians), as a unit quaternion into `pose`.
void setRotation(FramePose& pose, double yawRad, double pitchRad, double rollRad);

enum class TransformFailure {
    None,
    StampOutOfRange,  // detail: the stamp in ns; before 1970 or past the header's 32-bit seconds
};

// Replaces `out` with one TFMessage holding every pose, each stamped `stamp`.
BasicResult<Done, TransformFailure> encodeTransforms(const std::vector<FramePose>& poses,
                                                     WallTimeNs stamp,
                                                     std::vector<std::uint8_t>& out);

// The schema's data in the ros2msg encoding: TFMessage's .msg text and the
// types it uses, as LaserScanSchema.h describes the form.
const std::string& transformSchemaText();

}  // namespace qrk
