// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg-bridge's command line: the sensors, where to listen, their names and
// poses, and the limits for clients.

#include <optional>
#include <string>
#include <vector>

#include "ServerLimits.h"

namespace qrk::bridge {

inline constexpr char MESSAGE_PREFIX[] = "urg-bridge: ";
inline constexpr char DEFAULT_LISTEN[] = "127.0.0.1:8765";
inline constexpr char DEFAULT_PARENT_FRAME[] = "base_link";

inline constexpr int EXIT_STOPPED = 0;     // stopped by a signal
inline constexpr int EXIT_NOT_SERVED = 1;  // a sensor or the address could not be had
inline constexpr int EXIT_BAD_USAGE = 2;
inline constexpr int EXIT_SENSORS_LOST = 3;  // every sensor was lost

// A sensor's pose in the parent frame: metres, and degrees of yaw (about
// z), pitch and roll.
struct SensorPose {
    std::string name;
    double xM = 0, yM = 0, zM = 0;
    double yawDeg = 0, pitchDeg = 0, rollDeg = 0;
};

struct ListenAddress {
    std::string address;  // numeric, IPv4 or IPv6 (without brackets)
    unsigned short port = 0;
};

struct BridgeOptions {
    std::vector<std::string> devices;
    std::vector<std::string> names;  // the i-th names the i-th device; the rest by serial number
    std::vector<SensorPose> poses;
    std::string parentFrame = DEFAULT_PARENT_FRAME;
    ListenAddress listen;
    bool rawChannel = false;
    bool intensity = false;  // each reading's intensity in the LaserScans
    ServerLimits limits;
};

struct BridgeCommand {
    enum class Action { Serve, ShowHelp, BadUsage };
    Action action = Action::Serve;
    BridgeOptions options;
    std::string error;  // BadUsage: one line
};

// What --help prints.
std::string usageText();

// `deviceVariable`: URG_DEVICE's value, or null.
BridgeCommand parseCommandLine(const std::vector<std::string>& arguments,
                               const char* deviceVariable);

// "ADDR:PORT" (an IPv6 address in brackets; "localhost" for 127.0.0.1);
// none when it is not one.
std::optional<ListenAddress> parseListenAddress(const std::string& text);

// Whether a name is fit for a topic and a frame: letters, digits and '_',
// not starting with a digit.
bool isSensorName(const std::string& name);

}  // namespace qrk::bridge
