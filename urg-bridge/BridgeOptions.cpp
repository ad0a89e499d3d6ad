// SPDX-License-Identifier: Apache-2.0
#include "BridgeOptions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <boost/asio/ip/address.hpp>

#include "CommandLine.h"
#include "DeviceArgument.h"

namespace qrk::bridge {

namespace {

// Bounds for what the command line may ask.
constexpr double LARGEST_OFFSET_M = 1000;
constexpr std::size_t LARGEST_NAME = 64;
constexpr long long LARGEST_CLIENT_LIMIT = 1024;
constexpr long long SMALLEST_QUEUE_BYTES = 64 * 1024;
constexpr long long LARGEST_QUEUE_BYTES = 1024LL * 1024 * 1024;
constexpr long long LARGEST_QUEUE_MESSAGES = 1'000'000;

constexpr char NAME_RULE[] = "letters, digits and '_', not starting with a digit, at most 64";
constexpr char POSE_RULE[] =
    "NAME=X,Y,Z[,YAW[,PITCH,ROLL]], metres within 1000 of the parent and degrees, e.g. "
    "front=0.2,0,0.1,90";

std::optional<double> number(const std::string& text) {
    // strtod() reads nothing from an empty text and leaves end on the terminator, so without this
    // check an empty field would pass as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole field has to be consumed, so "1.5m" is refused. "nan", "inf" and the overflow of
    // "1e999" do parse, and isfinite() turns them away.
    if (*end != '\0' || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Splits at the first '=', then at commas. "front=0.2,0,0.1,90" gives the values 0.2, 0, 0.1 and
// 90; padding to six makes it x 0.2, y 0, z 0.1, yaw 90, pitch 0, roll 0.
std::optional<SensorPose> parsePose(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    SensorPose pose;
    pose.name = text.substr(0, equals);
    std::vector<double> values;
    std::istringstream fields(text.substr(equals + 1));
    for (std::string field; std::getline(fields, field, ',');) {
        auto value = number(field);
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
    }
    // Five values are refused because pitch and roll come as a pair. The count must be checked
    // before the next loop, which reads the first three.
    if (!isSensorName(pose.name) ||
        (values.size() != 3 && values.size() != 4 && values.size() != 6)) {
        return std::nullopt;
    }
    // Only the offsets have a bound, 1000 either way included; an angle may be any finite number.
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::fabs(values[i]) > LARGEST_OFFSET_M) {
            return std::nullopt;
        }
    }
    values.resize(6, 0.0);
    pose.xM = values[0];
    pose.yM = values[1];
    pose.zM = values[2];
    pose.yawDeg = values[3];
    pose.pitchDeg = values[4];
    pose.rollDeg = values[5];
    return pose;
}

// Starts from a fresh command, so options already read are dropped and the caller gets the
// defaults with the error.
BridgeCommand badUsage(std::string error) {
    BridgeCommand command;
    command.action = BridgeCommand::Action::BadUsage;
    command.error = std::move(error);
    return command;
}

}  // namespace

bool isSensorName(const std::string& name) {
    if (name.empty() || name.size() > LARGEST_NAME ||
        std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (char c : name) {
        // The cast is needed: isalnum() is undefined for a negative char, which a byte above 127
        // can be.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

std::optional<ListenAddress> parseListenAddress(const std::string& text) {
    // The last colon ends the host: "[::1]:8765" splits into "[::1]" and "8765".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt;  // an IPv6 address goes in brackets
    }
    // localhost is written out as a number, since make_address() below looks up no names.
    if (host == "localhost") {
        host = "127.0.0.1";
    }
    // Digits only, and at most five, keep strtol() from overflowing or taking a sign; 99999 still
    // gets through and is refused against 65535 below. Port 0 is accepted, and the system then
    // picks one when the server binds.
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long port = std::strtol(portText.c_str(), nullptr, 10);
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(host, error);
    if (error || port > 65535) {
        return std::nullopt;
    }
    // to_string() gives the address in its usual short form, so 0:0:0:0:0:0:0:1 is kept as ::1.
    return ListenAddress{address.to_string(), static_cast<unsigned short>(port)};
}

BridgeCommand parseCommandLine(const std::vector<std::string>& arguments,
                               const char* deviceVariable) {
    BridgeCommand command;
    BridgeOptions& options = command.options;
    // Dereferenced without a check: DEFAULT_LISTEN must stay a text that parseListenAddress()
    // accepts.
    options.listen = *parseListenAddress(DEFAULT_LISTEN);
    // The number() options below work on doubles, so the limits pass through these locals:
    // defaults in, and back to size_t after parsing. Up to 2^30, the largest bound here, a double
    // holds every whole number exactly.
    double maxClients = static_cast<double>(options.limits.maxClients);
    double queueBytes = static_cast<double>(options.limits.queue.dataBytes);
    double queueMessages = static_cast<double>(options.limits.queue.dataMessages);

    programs::CommandLine line;
    // The handlers hold references to options and the locals above, so parse() has to run before
    // this function returns.
    line.operands(options.devices);
    line.option("--listen", [&options](const std::string& value) {
        auto address = parseListenAddress(value);
        if (!address) {
            return programs::badValue("--listen", value,
                                      "ADDR:PORT, a numeric address ([IPv6] in brackets) or "
                                      "localhost, e.g. 0.0.0.0:8765");
        }
        options.listen = *address;
        return std::string();
    });
    line.option(
        "--name",
        [&options](const std::string& value) {
            if (!isSensorName(value)) {
                return programs::badValue("--name", value, NAME_RULE);
            }
            options.names.push_back(value);
            return std::string();
        },
        true);
    line.option(
        "--pose",
        [&options](const std::string& value) {
            auto pose = parsePose(value);
            if (!pose) {
                return programs::badValue("--pose", value, POSE_RULE);
            }
            options.poses.push_back(*pose);
            return std::string();
        },
        true);
    line.option("--frame", [&options](const std::string& value) {
        if (!isSensorName(value)) {
            return programs::badValue("--frame", value, NAME_RULE);
        }
        options.parentFrame = value;
        return std::string();
    });
    line.flag("--raw", options.rawChannel);
    line.flag("--intensity", options.intensity);
    line.number("--max-clients", maxClients, 1, static_cast<double>(LARGEST_CLIENT_LIMIT),
                "clients from 1 to " + std::to_string(LARGEST_CLIENT_LIMIT) + ", e.g. 4");
    line.number("--queue-bytes", queueBytes, static_cast<double>(SMALLEST_QUEUE_BYTES),
                static_cast<double>(LARGEST_QUEUE_BYTES),
                "bytes from " + std::to_string(SMALLEST_QUEUE_BYTES) + " to " +
                    std::to_string(LARGEST_QUEUE_BYTES) + ", e.g. 8388608");
    line.number("--queue-messages", queueMessages, 1, static_cast<double>(LARGEST_QUEUE_MESSAGES),
                "messages from 1 to " + std::to_string(LARGEST_QUEUE_MESSAGES) + ", e.g. 1024");
    line.seconds("--idle-timeout", options.limits.idleTimeout, 1, 3600);
    const programs::ParsedCommandLine parsed = line.parse(arguments);
    // Tested before the error, so a request for help takes precedence over a wrong argument.
    if (parsed.help) {
        command.action = BridgeCommand::Action::ShowHelp;
        return command;
    }
    if (!parsed.error.empty()) {
        return badUsage(parsed.error);
    }
    // The bounds alone would let 2.5 through, and the casts below would silently cut it to 2.
    for (double* whole : {&maxClients, &queueBytes, &queueMessages}) {
        if (*whole != std::floor(*whole)) {
            return badUsage("--max-clients, --queue-bytes and --queue-messages take whole numbers");
        }
    }
    options.limits.maxClients = static_cast<std::size_t>(maxClients);
    options.limits.queue.dataBytes = static_cast<std::size_t>(queueBytes);
    options.limits.queue.dataMessages = static_cast<std::size_t>(queueMessages);
    if (options.devices.empty()) {
        options.devices.push_back(programs::deviceArgument({}, deviceVariable).device);
    }
    // Checked after the default device is filled in: with no device given, a single --name
    // compares 1 with 1 and passes, where an earlier check would see 1 against 0.
    if (options.names.size() > options.devices.size()) {
        return badUsage("more --name options (" + std::to_string(options.names.size()) +
                        ") than sensors (" + std::to_string(options.devices.size()) + ")");
    }
    return command;
}

}  // namespace qrk::bridge
