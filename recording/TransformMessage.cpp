// SPDX-License-Identifier: Apache-2.0
#include "TransformMessage.h"

#include <cmath>

#include "CdrWriter.h"
#include "Ros2MessageText.h"
#include "RosTime.h"

namespace qrk {

namespace {

constexpr char TF_MESSAGE_MSG[] = R"(# Frames placed in their parents.

geometry_msgs/TransformStamped[] transforms
)";

constexpr char TRANSFORM_STAMPED_MSG[] =
    R"(# The pose of child_frame_id in header.frame_id, from header.stamp on.

std_msgs/Header header
string child_frame_id
Transform transform
)";

constexpr char TRANSFORM_MSG[] = R"(# A translation, then a rotation.

Vector3 translation     # [m]
Quaternion rotation
)";

constexpr char VECTOR3_MSG[] = R"(float64 x
float64 y
float64 z
)";

// The trailing numbers are the fields' defaults: an unset quaternion is the identity, as in a new
// FramePose.
constexpr char QUATERNION_MSG[] = R"(# A unit quaternion.

float64 x 0
float64 y 0
float64 z 0
float64 w 1
)";

}  // namespace

// Multiplies the three half-angle quaternions in the order yaw, pitch, roll, which gives unit
// length without normalising. A yaw of pi/2 alone makes cy and sy about 0.7071, so qw and qz are
// 0.7071 and qx and qy 0. The pose's frames and translation stay as they were.
void setRotation(FramePose& pose, double yawRad, double pitchRad, double rollRad) {
    const double cy = std::cos(yawRad / 2);
    const double sy = std::sin(yawRad / 2);
    const double cp = std::cos(pitchRad / 2);
    const double sp = std::sin(pitchRad / 2);
    const double cr = std::cos(rollRad / 2);
    const double sr = std::sin(rollRad / 2);
    pose.qw = cr * cp * cy + sr * sp * sy;
    pose.qx = sr * cp * cy - cr * sp * sy;
    pose.qy = cr * sp * cy + sr * cp * sy;
    pose.qz = cr * cp * sy - sr * sp * cy;
}

BasicResult<Done, TransformFailure> encodeTransforms(const std::vector<FramePose>& poses,
                                                     WallTimeNs stamp,
                                                     std::vector<std::uint8_t>& out) {
    // Checked before the writer is given `out`, so a refused stamp leaves the caller's buffer
    // untouched.
    const std::optional<RosTime> stampTime = rosTime(stamp);
    if (!stampTime) {
        return failed(TransformFailure::StampOutOfRange,
                      std::to_string(stamp.time_since_epoch().count()));
    }
    CdrWriter cdr(out);
    cdr.sequenceLength(static_cast<std::uint32_t>(poses.size()));
    for (const FramePose& pose : poses) {
        // CDR carries no field names, so the order of these writes must follow the .msg texts
        // above: stamp, frame_id, child_frame_id, translation, rotation.
        cdr.int32(stampTime->sec);
        cdr.uint32(stampTime->nanosec);
        cdr.string(pose.parentFrame);
        cdr.string(pose.childFrame);
        // qw goes last, as QUATERNION_MSG declares it, although setRotation computes it first.
        for (double value : {pose.xM, pose.yM, pose.zM, pose.qx, pose.qy, pose.qz, pose.qw}) {
            cdr.float64(value);
        }
    }
    return Done{};
}

const std::string& transformSchemaText() {
    // Built on the first call and shared by later ones. Time is listed because Header uses it,
    // Vector3 and Quaternion because Transform does; their bare names there resolve within
    // geometry_msgs.
    static const std::string TEXT =
        std::string(TF_MESSAGE_MSG) +
        schemaDependency("geometry_msgs/TransformStamped", TRANSFORM_STAMPED_MSG) +
        schemaDependency(HEADER_TYPE, headerMessageText()) +
        schemaDependency(TIME_TYPE, timeMessageText()) +
        schemaDependency("geometry_msgs/Transform", TRANSFORM_MSG) +
        schemaDependency("geometry_msgs/Vector3", VECTOR3_MSG) +
        schemaDependency("geometry_msgs/Quaternion", QUATERNION_MSG);
    return TEXT;
}

}  // namespace qrk
