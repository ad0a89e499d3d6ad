// SPDX-License-Identifier: Apache-2.0
#include "BridgeOptions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <CLI/CLI.hpp>
#include <boost/asio/ip/address.hpp>

namespace qrk::bridge {

namespace {

// Bounds for what the command line may ask.
constexpr double LARGEST_OFFSET_M = 1000;
constexpr std::size_t LARGEST_NAME = 64;

const char* const DESCRIPTION =
    R"(Streams every sensor live over the Foxglove WebSocket protocol, for
Foxglove, Lichtblick or any client of the protocol: each sensor's scans as
sensor_msgs/msg/LaserScan on /NAME/scan, its link's health on /NAME/urg/health,
and /tf_static placing each sensor's frame NAME under the parent frame. NAME
is the one --name gives, or the sensor's serial number. DEVICE is a serial
port's path or an Ethernet sensor's HOST[:PORT] (default: URG_DEVICE, else
/dev/ttyACM0). Read-only: clients subscribe, nothing else. Prints the address
it serves (ws://ADDR:PORT) on standard output once it is ready; stops on
SIGINT, SIGTERM or SIGHUP (the lasers off, every client closed).)";

const char* const FOOTER = R"(Exit status: 0 stopped by a signal; 1 a sensor could not be opened or
the address not bound; 2 bad usage; 3 every sensor was lost.

Examples:
  urg-bridge                                 (then ws://localhost:8765)
  urg-bridge --name front /dev/ttyACM0 --name rear 192.168.0.10
  urg-bridge /dev/ttyACM0 /dev/ttyACM1 --pose H1=0.2,0,0.1,0 --pose H2=-0.2,0,0.1,180
  urg-sim --replay session.mcap --exec urg-bridge)";

std::optional<double> number(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string poseError(const std::string& text) {
    return "--pose " + text +
           ": not NAME=X,Y,Z[,YAW[,PITCH,ROLL]] (metres within 1000 of the parent, degrees)";
}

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
    if (!isSensorName(pose.name) ||
        (values.size() != 3 && values.size() != 4 && values.size() != 6)) {
        return std::nullopt;
    }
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

BridgeCommand badUsage(std::string error, std::string help) {
    BridgeCommand command;
    command.action = BridgeCommand::Action::BadUsage;
    command.error = std::move(error);
    command.help = std::move(help);
    return command;
}

}  // namespace

bool isSensorName(const std::string& name) {
    if (name.empty() || name.size() > LARGEST_NAME ||
        std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

std::optional<ListenAddress> parseListenAddress(const std::string& text) {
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
    if (host == "localhost") {
        host = "127.0.0.1";
    }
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
    return ListenAddress{address.to_string(), static_cast<unsigned short>(port)};
}

BridgeCommand parseCommandLine(const std::vector<std::string>& arguments,
                               const char* deviceVariable) {
    CLI::App app(DESCRIPTION, "urg-bridge");
    app.footer(FOOTER);
    app.get_formatter()->column_width(30);
    BridgeCommand command;
    BridgeOptions& options = command.options;
    std::string listen = DEFAULT_LISTEN;
    std::vector<std::string> poses;
    double idleS = std::chrono::duration<double>(options.limits.idleTimeout).count();
    app.add_option("DEVICE", options.devices,
                   "the sensors (default: URG_DEVICE, else " + std::string(DEFAULT_DEVICE) + ")");
    app.add_option("--listen", listen, "serve on ADDR:PORT; port 0 picks a free one")
        ->type_name("ADDR:PORT")
        ->default_str(DEFAULT_LISTEN);
    app.add_option("--name", options.names,
                   "the name of a sensor's topics and frame, for the devices in order "
                   "(default: its serial number)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    app.add_option("--pose", poses,
                   "where sensor NAME sits in the parent frame: metres, degrees (default: all "
                   "at the origin)")
        ->type_name("NAME=X,Y,Z[,YAW[,PITCH,ROLL]]")
        ->allow_extra_args(false);
    app.add_option("--frame", options.parentFrame, "the parent frame of the sensors' frames")
        ->type_name("FRAME")
        ->default_str(DEFAULT_PARENT_FRAME);
    app.add_flag("--raw", options.rawChannel,
                 "also offer each scan's reply as received, on /NAME/scan/scip (viewers "
                 "cannot show it)");
    app.add_option("--max-clients", options.limits.maxClients,
                   "clients served at once; more are refused (HTTP 503)")
        ->check(CLI::Range(1, 1024))
        ->default_val(options.limits.maxClients);
    app.add_option("--queue-bytes", options.limits.queue.dataBytes,
                   "what may wait for one client, in bytes; a client that falls further "
                   "behind loses its oldest messages")
        ->check(CLI::Range(std::size_t{64} * 1024, std::size_t{1} << 30))
        ->default_val(options.limits.queue.dataBytes);
    app.add_option("--queue-messages", options.limits.queue.dataMessages,
                   "how many messages may wait for one client")
        ->check(CLI::Range(1, 1'000'000))
        ->default_val(options.limits.queue.dataMessages);
    app.add_option("--idle-timeout", idleS,
                   "close a client that read nothing for this long, in seconds")
        ->check(CLI::Range(1.0, 3600.0))
        ->default_val(idleS);
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        command.action = BridgeCommand::Action::ShowHelp;
        command.help = app.help();
        return command;
    } catch (const CLI::ParseError& error) {
        return badUsage(error.what(), app.help());
    }
    auto address = parseListenAddress(listen);
    if (!address) {
        return badUsage(
            "--listen " + listen + ": not ADDR:PORT (a numeric address, [IPv6] in brackets)",
            app.help());
    }
    options.listen = *address;
    options.limits.idleTimeout =
        std::chrono::milliseconds(static_cast<long long>(std::llround(idleS * 1000)));
    if (options.devices.empty()) {
        options.devices.push_back(deviceVariable && *deviceVariable ? deviceVariable
                                                                    : DEFAULT_DEVICE);
    }
    if (options.names.size() > options.devices.size()) {
        return badUsage("more --name options (" + std::to_string(options.names.size()) +
                            ") than sensors (" + std::to_string(options.devices.size()) + ")",
                        app.help());
    }
    for (const std::string& name : options.names) {
        if (!isSensorName(name)) {
            return badUsage("--name " + name +
                                ": a name is letters, digits and '_', not starting with a "
                                "digit, at most 64",
                            app.help());
        }
    }
    if (!isSensorName(options.parentFrame)) {
        return badUsage("--frame " + options.parentFrame +
                            ": a frame is letters, digits and '_', not starting with a digit",
                        app.help());
    }
    for (const std::string& text : poses) {
        auto pose = parsePose(text);
        if (!pose) {
            return badUsage(poseError(text), app.help());
        }
        options.poses.push_back(*pose);
    }
    return command;
}

}  // namespace qrk::bridge
