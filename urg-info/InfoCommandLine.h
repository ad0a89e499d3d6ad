#pragma once

// urg-info's command line: at most one argument, the device (a serial port's
// path or a network sensor's HOST[:PORT], told apart by the library).

#include <string>
#include <vector>

namespace qrk::info {

// The device asked when neither the command line nor URG_DEVICE names one:
// the first USB serial port, as for the viewer.
constexpr char DEFAULT_DEVICE[] = "/dev/ttyACM0";

struct InfoCommand {
    enum class Action {
        Report,    // ask the sensor on `device`
        ShowHelp,  // --help or -h
        BadUsage,  // `error` says what is wrong
    };
    Action action = Action::Report;
    std::string device;
    std::string error;  // one line, for BadUsage only
};

// Reads the arguments after the program's name. The device is the one
// argument; without one, `urgDevice` (URG_DEVICE's value; null or empty when
// it is not set); without that, DEFAULT_DEVICE.
InfoCommand parseCommandLine(const std::vector<std::string>& arguments, const char* urgDevice);

// The --help text, ending in a LF.
std::string usageText();

}  // namespace qrk::info
