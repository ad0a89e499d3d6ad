// SPDX-License-Identifier: Apache-2.0
#include "DeviceAddress.h"

#include <arpa/inet.h>

#include <cctype>
#include <optional>

namespace qrk {

namespace {

// Sorts a device string into a serial path or a TCP host and port by its syntax alone.
// parseDeviceAddress tests for a path first, so the steps after it see only strings that start
// with neither '/' nor '.'. Bracketed text is taken apart as an IPv6 address, other text at its
// one colon, and both ways end in networkAddress, which fills in the port. What does not fit comes
// back as a Failure with a detail text made to be put into a message.
constexpr long LARGEST_PORT = 65535;
// Keeps the sum in portNumber at 99999 or less, so it cannot overflow a long before the range
// check.
constexpr std::size_t MAX_PORT_DIGITS = 5;
// Longest host name DNS allows.
constexpr std::size_t MAX_HOST_NAME_CHARS = 253;
// Shown where an address lacks its interface; the text says how to list the real ones.
constexpr char EXAMPLE_INTERFACE[] = "eth0";

bool isHostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

std::optional<std::uint16_t> portNumber(const std::string& digits) {
    if (digits.empty() || digits.size() > MAX_PORT_DIGITS) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : digits) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // "70000" has five digits and gets this far before it fails; "0" fails here too, and "00080"
    // passes as 80.
    if (value < 1 || value > LARGEST_PORT) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// An IPv6 address, with a zone ("fe80::1%eth0") allowed.
bool isIpv6Address(const std::string& text) {
    // inet_pton takes no zone, so only the text before '%' is tested; without a '%', find gives
    // npos and substr keeps everything.
    const std::string address = text.substr(0, text.find('%'));
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// True for an IPv6 link-local address (fe80::/10) written without its zone:
// every interface has that network, so the system cannot pick one.
bool lacksItsInterface(const std::string& address) {
    in6_addr parsed{};
    return address.find('%') == std::string::npos &&
           inet_pton(AF_INET6, address.c_str(), &parsed) == 1 && IN6_IS_ADDR_LINKLOCAL(&parsed);
}

// `portText` empty: the sensors' own port.
Result<DeviceAddress> networkAddress(std::string host, const std::string& portText) {
    DeviceAddress address;
    address.transport = Transport::Tcp;
    address.host = std::move(host);
    address.port = SENSOR_TCP_PORT;
    if (!portText.empty()) {
        std::optional<std::uint16_t> port = portNumber(portText);
        if (!port) {
            return failed(Failure::BadDeviceName, "port \"" + portText + "\" is not 1 to 65535");
        }
        address.port = *port;
    }
    return address;
}

}  // namespace

std::string linkLocalExample(const std::string& address, std::uint16_t port) {
    return "[" + address + "%" + EXAMPLE_INTERFACE + "]:" + std::to_string(port);
}

bool isSerialPortPath(const std::string& device) {
    return !device.empty() && (device[0] == '/' || device[0] == '.');
}

Result<DeviceAddress> parseDeviceAddress(const std::string& device) {
    if (isSerialPortPath(device)) {
        DeviceAddress address;
        address.path = device;
        return address;
    }
    if (device.empty()) {
        return failed(Failure::BadDeviceName, "empty");
    }
    if (device[0] == '[') {
        const std::size_t close = device.find(']');
        // For "[::1]:10940" close is 4, and the 3 characters from index 1 are "::1"; "[]" leaves
        // an empty text, which inet_pton rejects.
        if (close == std::string::npos || !isIpv6Address(device.substr(1, close - 1))) {
            return failed(Failure::BadDeviceName, "no IPv6 address in the brackets");
        }
        const std::string rest = device.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') {
            return failed(Failure::BadDeviceName, "\"" + rest + "\" after the brackets");
        }
        // Caught here because networkAddress would read the empty text after the colon as no port
        // given and use SENSOR_TCP_PORT.
        if (rest == ":") {
            return failed(Failure::BadDeviceName, "no port after the colon");
        }
        Result<DeviceAddress> address =
            networkAddress(device.substr(1, close - 1), rest.empty() ? "" : rest.substr(1));
        // Checked after the port is parsed, so the example in the detail carries the user's port,
        // and a bad port is reported first.
        if (address.ok() && lacksItsInterface(address->host)) {
            return failed(Failure::InterfaceMissing,
                          linkLocalExample(address->host, address->port));
        }
        return address;
    }
    const std::size_t colon = device.find(':');
    // Without this, "fe80::1" would split into host "fe80" and port ":1" and be blamed on its
    // port.
    if (colon != std::string::npos && device.find(':', colon + 1) != std::string::npos) {
        return failed(Failure::BadDeviceName, "an IPv6 address goes in brackets");
    }
    // With no colon, npos makes this the whole string.
    const std::string host = device.substr(0, colon);
    if (host.empty()) {
        return failed(Failure::BadDeviceName, "no host before the colon");
    }
    for (char c : host) {
        if (!isHostNameChar(c)) {
            return failed(Failure::BadDeviceName,
                          "\"" + std::string(1, c) + "\" has no place in a host name");
        }
    }
    if (host.size() > MAX_HOST_NAME_CHARS) {
        return failed(Failure::BadDeviceName, "the host name is too long");
    }
    if (colon == std::string::npos) {
        return networkAddress(host, "");
    }
    const std::string portText = device.substr(colon + 1);
    if (portText.empty()) {
        return failed(Failure::BadDeviceName, "no port after the colon");
    }
    return networkAddress(host, portText);
}

}  // namespace qrk
