// SPDX-License-Identifier: Apache-2.0
#pragma once

// The device a program that asks a sensor (urg-info, urg-record) talks to:
// the one argument of its command line that is no option (a serial port's
// path or a network sensor's HOST[:PORT]); without one, URG_DEVICE's value;
// without that, the first USB serial port, as for the viewer.

#include <string>
#include <vector>

namespace qrk::programs {

constexpr char DEFAULT_DEVICE[] = "/dev/ttyACM0";

struct DeviceArgument {
    std::string device;
    std::string error;  // one line when the operands name none or more than one
};

// `operands`: the arguments that are no option; `urgDevice`: URG_DEVICE's
// value, null or empty when it is not set.
DeviceArgument deviceArgument(const std::vector<std::string>& operands, const char* urgDevice);

}  // namespace qrk::programs
