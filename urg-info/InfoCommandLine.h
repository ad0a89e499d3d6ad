// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg-info's command line: what to do (the report, the serial number alone,
// or a watch of the link's health) and the device, at most one argument that
// is no option (a serial port's path or a network sensor's HOST[:PORT], told
// apart by the library).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <urg/StreamDescription.h>

namespace qrk::info {

struct InfoCommand {
    enum class Action {
        Report,    // ask the sensor on `device` and print its report
        Identify,  // --id: print its serial number alone
        Watch,     // --watch: stream and print the link's health once a second
        ShowHelp,  // --help or -h
        BadUsage,  // `error` says what is wrong
    };
    Action action = Action::Report;
    std::string device;
    std::string error;  // one line, for BadUsage only
    // For Watch: JSON lines instead of lines for people, and how long to
    // watch (nothing: until a stop signal).
    bool json = false;
    std::optional<std::chrono::milliseconds> duration;
    // For Watch: what each step of the stream carries (--intensity, --echoes).
    StepContent content = StepContent::Distance;
};

// Reads the arguments after the program's name, in any order; an option's
// value follows it or an '=' ("--duration 10", "--duration=10"). --help
// wins over everything else. The device is the one argument that is no
// option; without one, `urgDevice` (URG_DEVICE's value; null or empty when
// it is not set); without that, /dev/ttyACM0 (programs/DeviceArgument.h).
InfoCommand parseCommandLine(const std::vector<std::string>& arguments, const char* urgDevice);

// The --help text, ending in a LF.
std::string usageText();

}  // namespace qrk::info
