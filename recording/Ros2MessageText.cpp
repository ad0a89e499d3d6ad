// SPDX-License-Identifier: Apache-2.0
#include "Ros2MessageText.h"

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

const char* headerMessageText() {
    return HEADER_MSG;
}

const char* timeMessageText() {
    return TIME_MSG;
}

// `text` must end in a newline, as the two above do: the next dependency's leading "\n" then makes
// the empty line before its separator instead of merely ending the last line of text.
std::string schemaDependency(const char* type, const char* text) {
    return "\n" + std::string(SEPARATOR_WIDTH, '=') + "\nMSG: " + type + "\n" + text;
}

}  // namespace qrk
