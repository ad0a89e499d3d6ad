// SPDX-License-Identifier: Apache-2.0
#include "Ros2Schema.h"

namespace qrk {

namespace {

constexpr char HEADER_MSG[] = R"(# When and in which coordinate frame data were taken.

builtin_interfaces/Time stamp
string frame_id
)";

constexpr char TIME_MSG[] = R"(# A point in time: whole seconds and the nanoseconds past them.

int32 sec
uint32 nanosec
)";

constexpr std::size_t SEPARATOR_WIDTH = 80;

}  // namespace

// Each definition holds only pointers to the constant arrays above, so copying one into a
// dependency list copies no text.
const MessageDefinition HEADER_DEFINITION{"std_msgs/Header", HEADER_MSG};
const MessageDefinition TIME_DEFINITION{"builtin_interfaces/Time", TIME_MSG};

std::string ros2msgSchemaText(const char* topText,
                              std::initializer_list<MessageDefinition> dependencies) {
    std::string text = topText;
    // Nothing here looks for nested types or drops duplicates, and the order given is kept: a
    // caller that passes HEADER_DEFINITION must pass TIME_DEFINITION too.
    for (const MessageDefinition& dependency : dependencies) {
        text += "\n" + std::string(SEPARATOR_WIDTH, '=') + "\nMSG: " + dependency.type + "\n" +
                dependency.text;
    }
    return text;
}

}  // namespace qrk
