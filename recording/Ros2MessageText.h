// SPDX-License-Identifier: Apache-2.0
#pragma once

// The pieces every ros2msg schema of the recordings shares: the message
// definitions of std_msgs/Header and builtin_interfaces/Time, and the form
// in which a schema appends the types its message uses.

#include <string>

namespace qrk {

inline constexpr char HEADER_TYPE[] = "std_msgs/Header";
inline constexpr char TIME_TYPE[] = "builtin_interfaces/Time";

const char* headerMessageText();
const char* timeMessageText();

// A type the schema's message uses, as ROS 2's recorder appends it: a line
// of 80 '=', a line "MSG: package/Type", then the type's .msg text.
std::string schemaDependency(const char* type, const char* text);

}  // namespace qrk
