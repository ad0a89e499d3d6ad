// SPDX-License-Identifier: Apache-2.0
#include "RecordCommandLine.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace qrk::record {

namespace {

using std::chrono::milliseconds;

// Bounds of the options' values, with their units.
constexpr double LONGEST_S = 10'000'000;  // about 116 days: far beyond any session
constexpr double SHORTEST_S = 0.001;      // times are kept to the millisecond
constexpr double SHORTEST_SPLIT_S = 1;
// A trigger's ring is held in memory: about 0.3 MB a second of a C270.
constexpr double LONGEST_BEFORE_S = 600;
constexpr double SMALLEST_SPLIT_MB = 0.1;  // the start of each file takes a few kB
constexpr double LARGEST_SPLIT_MB = 1'000'000;
constexpr double BYTES_PER_MB = 1'000'000;
constexpr double MS_PER_S = 1000;

RecordCommand badUsage(std::string error) {
    RecordCommand command;
    command.action = RecordCommand::Action::BadUsage;
    command.error = std::move(error);
    return command;
}

// A plain decimal number, "12" or "2.5": digits, at most one point among
// them; no sign, exponent or space.
std::optional<double> decimalNumber(const std::string& text) {
    bool digitSeen = false;
    bool pointSeen = false;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digitSeen = true;
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digitSeen) {
        return std::nullopt;
    }
    return std::strtod(text.c_str(), nullptr);
}

// The options that take a value, and how each is read into the plan. A
// reader returns an error text, or empty when the value is good.
struct ValueOption {
    const char* longName;
    const char* shortName;  // null: none
    std::string (*read)(RecordPlan& plan, const std::string& value);
};

std::string rangeError(const char* option, double lowest, double highest, const char* unit) {
    auto text = [](double value) {
        std::string number = std::to_string(value);
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') {
            number.pop_back();
        }
        return number;
    };
    return std::string(option) + " takes " + unit + " from " + text(lowest) + " to " +
           text(highest);
}

// Reads seconds from `lowest` to `highest` into `into`, to the millisecond.
std::string readSeconds(const char* option, const std::string& value, double lowest, double highest,
                        milliseconds& into) {
    std::optional<double> seconds = decimalNumber(value);
    if (!seconds || *seconds < lowest || *seconds > highest) {
        return rangeError(option, lowest, highest, "seconds") + ", not " + value;
    }
    into = milliseconds(std::llround(*seconds * MS_PER_S));
    return {};
}

const ValueOption VALUE_OPTIONS[] = {
    {"--output", "-o",
     [](RecordPlan& plan, const std::string& value) -> std::string {
         if (value.empty()) {
             return "the output file is empty";
         }
         plan.output = value;
         return {};
     }},
    {"--duration", nullptr,
     [](RecordPlan& plan, const std::string& value) {
         milliseconds duration{};
         std::string error = readSeconds("--duration", value, SHORTEST_S, LONGEST_S, duration);
         plan.duration = duration;
         return error;
     }},
    {"--split-size", nullptr,
     [](RecordPlan& plan, const std::string& value) -> std::string {
         std::optional<double> mb = decimalNumber(value);
         if (!mb || *mb < SMALLEST_SPLIT_MB || *mb > LARGEST_SPLIT_MB) {
             return rangeError("--split-size", SMALLEST_SPLIT_MB, LARGEST_SPLIT_MB, "MB") +
                    ", not " + value;
         }
         plan.splitBytes = static_cast<std::uint64_t>(std::llround(*mb * BYTES_PER_MB));
         return {};
     }},
    {"--split-duration", nullptr,
     [](RecordPlan& plan, const std::string& value) {
         milliseconds duration{};
         std::string error =
             readSeconds("--split-duration", value, SHORTEST_SPLIT_S, LONGEST_S, duration);
         plan.splitDuration = duration;
         return error;
     }},
    {"--before", nullptr,
     [](RecordPlan& plan, const std::string& value) {
         plan.mode = FileMode::Trigger;
         return readSeconds("--before", value, SHORTEST_S, LONGEST_BEFORE_S, plan.before);
     }},
    {"--after", nullptr,
     [](RecordPlan& plan, const std::string& value) {
         plan.mode = FileMode::Trigger;
         return readSeconds("--after", value, 0, LONGEST_S, plan.after);
     }},
};

const ValueOption* findValueOption(const std::string& name) {
    for (const ValueOption& option : VALUE_OPTIONS) {
        if (name == option.longName || (option.shortName && name == option.shortName)) {
            return &option;
        }
    }
    return nullptr;
}

// What the options say together, once all are read.
std::string planError(const RecordPlan& plan) {
    if (plan.output.empty()) {
        return "no output file: name one with -o FILE.mcap";
    }
    const bool split = plan.splitBytes || plan.splitDuration;
    if (split && plan.mode == FileMode::Trigger) {
        return "--split-size and --split-duration do not go with --trigger, --before or --after";
    }
    return {};
}

}  // namespace

RecordCommand parseCommandLine(const std::vector<std::string>& arguments, const char* urgDevice) {
    RecordCommand command;
    RecordPlan& plan = command.plan;
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            command.action = RecordCommand::Action::ShowHelp;
            return command;
        }
        if (argument == "--force" || argument == "-f") {
            plan.replaceExisting = true;
            continue;
        }
        if (argument == "--trigger") {
            plan.mode = FileMode::Trigger;
            continue;
        }
        // Device paths never start with a dash; an option does.
        if (argument.empty() || argument[0] != '-') {
            if (argument.empty()) {
                return badUsage("the device is empty");
            }
            devices.push_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        const bool withValue = argument.rfind("--", 0) == 0 && equals != std::string::npos;
        const std::string name = withValue ? argument.substr(0, equals) : argument;
        const ValueOption* option = findValueOption(name);
        if (option == nullptr) {
            return badUsage("unknown option " + name);
        }
        std::string value;
        if (withValue) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return badUsage(name + " needs a value");
        }
        std::string error = option->read(plan, value);
        if (!error.empty()) {
            return badUsage(error);
        }
    }
    if (devices.size() > 1) {
        return badUsage("one device at most, got " + std::to_string(devices.size()) + ": " +
                        devices[0] + " and " + devices[1]);
    }
    if (!devices.empty()) {
        plan.device = devices.front();
    } else {
        const bool variableSet = urgDevice != nullptr && urgDevice[0] != '\0';
        plan.device = variableSet ? urgDevice : DEFAULT_DEVICE;
    }
    std::string error = planError(plan);
    if (!error.empty()) {
        return badUsage(error);
    }
    if (plan.splitBytes || plan.splitDuration) {
        plan.mode = FileMode::Split;
    }
    return command;
}

}  // namespace qrk::record
