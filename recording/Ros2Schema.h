// SPDX-License-Identifier: Apache-2.0
#pragma once

// ROS 2 message types as MCAP Schemas: the encodings every such channel
// carries, and the schema data in the form ROS 2's recorder writes. Each
// type's own unit holds its name and .msg text; the types several of them
// use (a header and its time) are here, once.

#include <initializer_list>
#include <string>

namespace qrk {

// A schema's encoding, and the message encoding of its channel: the .msg
// text, and messages in CDR (CdrWriter.h). A reader of ROS 2's files
// refuses a file whose channels do not all have these.
inline constexpr char ROS2MSG_SCHEMA_ENCODING[] = "ros2msg";
inline constexpr char CDR_MESSAGE_ENCODING[] = "cdr";

// A type's .msg text under the name a dependency is given: "package/Type",
// without "/msg/".
struct MessageDefinition {
    const char* type;
    const char* text;
};

extern const MessageDefinition HEADER_DEFINITION;  // std_msgs/Header
extern const MessageDefinition TIME_DEFINITION;    // builtin_interfaces/Time

// The schema data: `topText`, then each of `dependencies` (every type the
// top one uses, directly or not, once) as an empty line, a line of 80 '=',
// a line "MSG: package/Type" and its text.
std::string ros2msgSchemaText(const char* topText,
                              std::initializer_list<MessageDefinition> dependencies);

}  // namespace qrk
