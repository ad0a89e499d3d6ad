// SPDX-License-Identifier: Apache-2.0
#include "SerialName.h"

namespace qrk::info {

namespace {

// Makes one file name from a serial number: the outer spaces go first, then each unsafe byte is
// replaced in place, so an inner space turns into '_'.
constexpr char SPACES[] = " \t\r\n\v\f";
constexpr char IN_PLACE_OF_UNSAFE = '_';

bool isSafe(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.';
}

}  // namespace

std::string serialAsName(const std::string& serial) {
    const std::size_t first = serial.find_first_not_of(SPACES);
    if (first == std::string::npos) {
        return "";
    }
    std::string name = serial.substr(first, serial.find_last_not_of(SPACES) - first + 1);
    for (char& byte : name) {
        if (!isSafe(byte)) {
            byte = IN_PLACE_OF_UNSAFE;
        }
    }
    // The all-spaces case has returned above, so front() has a byte to look at. ".." ends as "_.".
    if (name.front() == '.') {
        name.front() = IN_PLACE_OF_UNSAFE;
    }
    return name;
}

}  // namespace qrk::info
