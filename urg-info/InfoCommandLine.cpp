// SPDX-License-Identifier: Apache-2.0
#include "InfoCommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace qrk::info {

namespace {

constexpr char DURATION_OPTION[] = "--duration";
constexpr double MILLISECONDS_PER_SECOND = 1000;

InfoCommand badUsage(std::string error) {
    InfoCommand command;
    command.action = InfoCommand::Action::BadUsage;
    command.error = std::move(error);
    return command;
}

// `text` as a watch's length: seconds, a decimal fraction allowed, rounded
// to the millisecond; nothing when it is no such number or out of range.
std::optional<std::chrono::milliseconds> durationOf(const std::string& text) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (error != std::errc() || stop != end || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    const double milliseconds = std::round(seconds * MILLISECONDS_PER_SECOND);
    const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(LONGEST_WATCH);
    if (milliseconds < 1 || milliseconds > static_cast<double>(longest.count())) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<long long>(milliseconds));
}

std::string durationError(const std::string& value) {
    return std::string(DURATION_OPTION) + " '" + value +
           "': expected seconds, more than 0 and at most " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(LONGEST_WATCH).count()) +
           ", such as 10 or 2.5";
}

}  // namespace

InfoCommand parseCommandLine(const std::vector<std::string>& arguments, const char* urgDevice) {
    InfoCommand command;
    bool identify = false;
    bool watch = false;
    std::vector<std::string> devices;
    std::string watchOnly;  // the first option given that goes with --watch only
    if (std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
            return argument == "--help" || argument == "-h";
        })) {
        command.action = InfoCommand::Action::ShowHelp;
        return command;
    }
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        const std::string name = argument.substr(0, argument.find('='));
        if (argument == "--id") {
            identify = true;
        } else if (argument == "--watch") {
            watch = true;
        } else if (argument == "--json") {
            command.json = true;
            watchOnly = watchOnly.empty() ? argument : watchOnly;
        } else if (name == DURATION_OPTION) {
            const bool valueAfterEquals = name.size() < argument.size();
            if (!valueAfterEquals && at + 1 == arguments.size()) {
                return badUsage(std::string(DURATION_OPTION) + ": expected seconds after it");
            }
            const std::string value =
                valueAfterEquals ? argument.substr(name.size() + 1) : arguments[++at];
            command.duration = durationOf(value);
            if (!command.duration) {
                return badUsage(durationError(value));
            }
            watchOnly = watchOnly.empty() ? name : watchOnly;
        } else if (!argument.empty() && argument[0] == '-') {
            // Device paths never start with a dash; an option we do not know does.
            return badUsage("unknown option " + argument);
        } else {
            devices.push_back(argument);
        }
    }
    if (devices.size() > 1) {
        return badUsage("one device at most, got " + std::to_string(devices.size()) + " arguments");
    }
    if (identify && watch) {
        return badUsage("--id and --watch cannot go together");
    }
    if (!watch && !watchOnly.empty()) {
        return badUsage(watchOnly + " goes with --watch only");
    }
    if (!devices.empty() && devices.front().empty()) {
        return badUsage("the device is empty");
    }
    command.action = identify ? InfoCommand::Action::Identify
                     : watch  ? InfoCommand::Action::Watch
                              : InfoCommand::Action::Report;
    if (!devices.empty()) {
        command.device = devices.front();
    } else {
        const bool variableSet = urgDevice != nullptr && urgDevice[0] != '\0';
        command.device = variableSet ? urgDevice : DEFAULT_DEVICE;
    }
    return command;
}

std::string usageText() {
    return "Usage: urg-info [DEVICE]\n"
           "       urg-info --id [DEVICE]\n"
           "       urg-info --watch [--json] [--duration S] [DEVICE]\n"
           "Asks the scanning laser range finder on DEVICE what it is and how it is, and\n"
           "prints its identity, parameters and status and the link as \"Name: value\" lines.\n"
           "Starts no scan and leaves the laser off.\n"
           "\n"
           "DEVICE        the sensor's serial port (a path) or network address (HOST[:PORT],\n"
           "              port 10940 when none is given); without it URG_DEVICE, or\n"
           "              /dev/ttyACM0 when that is not set\n"
           "--id          print the sensor's serial number alone on one line, and nothing\n"
           "              else; fast, for a udev rule: asks its identity only, laser off\n"
           "--watch       start the scan stream and print the link's health once a second:\n"
           "              scans a second against the stream's rate, lost scans, damaged\n"
           "              replies, bytes a second, latency and jitter, the sensor clock's\n"
           "              offset, drift and error bound; the sensor's status at start and\n"
           "              end. Ctrl-C stops the stream and prints a summary\n"
           "--json        with --watch: one JSON object a line, for programs\n"
           "--duration S  with --watch: stop after S seconds (2.5 will do)\n"
           "--help, -h    this text\n"
           "\n"
           "Exit status: 0 when the sensor answered, 1 when it could not be asked (the\n"
           "reason on standard error), 2 for bad usage. A watch ends with 0 when no scan\n"
           "was lost and no reply damaged, 1 otherwise.\n"
           "Examples: urg-info /dev/ttyUSB0, urg-info 192.168.0.10, urg-info --id,\n"
           "urg-info --watch --duration 60 /dev/ttyACM1\n";
}

}  // namespace qrk::info
