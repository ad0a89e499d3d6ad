// SPDX-License-Identifier: Apache-2.0
#pragma once

// The pieces every ROS 2 message type of the recordings shares: the
// encodings of its schema and its channel, the message definitions of
// std_msgs/Header and builtin_interfaces/Time, and the form in which a
// schema appends the types its message uses.

#include <string>

namespace qrk {

// A schema's encoding, and the message encoding of its channel: the .msg
// text, and messages in CDR (CdrWriter.h). ROS 2's bag tools refuse a file
// whose channels do not all have these.
inline constexpr char ROS2MSG_SCHEMA_ENCODING[] = "ros2msg";
inline constexpr char CDR_MESSAGE_ENCODING[] = "cdr";

inline constexpr char HEADER_TYPE[] = "std_msgs/Header";
inline constexpr char TIME_TYPE[] = "builtin_interfaces/Time";

const char* headerMessageText();
const char* timeMessageText();

// A type the schema's message uses, as ROS 2's recorder appends it: an
// empty line, a line of 80 '=', a line "MSG: package/Type" (without
// "/msg/"), then the type's .msg text. Each type used, directly or not,
// follows once.
std::string schemaDependency(const char* type, const char* text);

}  // namespace qrk
