// SPDX-License-Identifier: Apache-2.0
#include "DeviceArgument.h"

namespace qrk::programs {

DeviceArgument deviceArgument(const std::vector<std::string>& operands, const char* urgDevice) {
    DeviceArgument chosen;
    if (operands.size() > 1) {
        // The count covers all operands but only two are quoted: a, b, c gives "got 3: a and b".
        chosen.error = "one device at most, got " + std::to_string(operands.size()) + ": " +
                       operands[0] + " and " + operands[1];
    } else if (!operands.empty() && operands.front().empty()) {
        // An empty operand is an error and does not fall back to URG_DEVICE.
        chosen.error = "the device is empty";
    } else if (!operands.empty()) {
        chosen.device = operands.front();
    } else {
        // The null test must come before the first character is read.
        const bool variableSet = urgDevice != nullptr && urgDevice[0] != '\0';
        chosen.device = variableSet ? urgDevice : DEFAULT_DEVICE;
    }
    return chosen;
}

}  // namespace qrk::programs
