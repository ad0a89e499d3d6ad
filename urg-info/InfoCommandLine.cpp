#include "InfoCommandLine.h"

#include <utility>

namespace qrk::info {

namespace {

InfoCommand badUsage(std::string error) {
    InfoCommand command;
    command.action = InfoCommand::Action::BadUsage;
    command.error = std::move(error);
    return command;
}

}  // namespace

InfoCommand parseCommandLine(const std::vector<std::string>& arguments, const char* urgDevice) {
    InfoCommand command;
    if (arguments.size() > 1) {
        return badUsage("one device at most, got " + std::to_string(arguments.size()) +
                        " arguments");
    }
    if (arguments.empty()) {
        const bool variableSet = urgDevice != nullptr && urgDevice[0] != '\0';
        command.device = variableSet ? urgDevice : DEFAULT_DEVICE;
        return command;
    }
    const std::string& argument = arguments.front();
    if (argument == "--help" || argument == "-h") {
        command.action = InfoCommand::Action::ShowHelp;
        return command;
    }
    // Device paths never start with a dash; an option we do not know does.
    if (argument.empty() || argument[0] == '-') {
        return badUsage(argument.empty() ? "the device is empty" : "unknown option " + argument);
    }
    command.device = argument;
    return command;
}

std::string usageText() {
    return "Usage: urg-info [DEVICE]\n"
           "Asks the scanning laser range finder on DEVICE what it is and how it is, and\n"
           "prints its identity, parameters and status and the link as \"Name: value\" lines.\n"
           "Starts no scan and leaves the laser off.\n"
           "\n"
           "DEVICE      the sensor's serial port (a path) or network address (HOST[:PORT],\n"
           "            port 10940 when none is given); without it URG_DEVICE, or\n"
           "            /dev/ttyACM0 when that is not set\n"
           "--help, -h  this text\n"
           "\n"
           "Exit status: 0 when the sensor answered, 1 when it could not be asked (the\n"
           "reason on standard error), 2 for bad usage.\n"
           "Examples: urg-info /dev/ttyUSB0, urg-info 192.168.0.10\n";
}

}  // namespace qrk::info
