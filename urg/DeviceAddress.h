// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a device string names: a serial port by its path, or a sensor on the
// network by HOST[:PORT].

#include <cstdint>
#include <string>

#include <urg/LinkInfo.h>
#include "Result.h"

namespace qrk {

// The TCP port these sensors listen on unless set otherwise.
constexpr std::uint16_t SENSOR_TCP_PORT = 10940;

struct DeviceAddress {
    Transport transport = Transport::Serial;
    std::string path;        // Serial: the port's path, as given
    std::string host;        // Tcp: a host name, an IPv4 address or an IPv6 address (no brackets)
    std::uint16_t port = 0;  // Tcp: never 0
};

// True when `device` names a serial port: it begins with '/' or '.'.
bool isSerialPortPath(const std::string& device);

// A serial port path as it is; any other value as HOST[:PORT]: an IPv4
// address, an IPv6 address in brackets ("[::1]:10940") or a host name, the
// port SENSOR_TCP_PORT when none is given. Nothing is looked up. Fails with
// BadDeviceName, the detail saying what does not fit ("empty", "port
// \"99999\" is not 1 to 65535"), or with InterfaceMissing for a link-local
// IPv6 address without its interface ("[fe80::1]"), the detail the address
// as it must be written (linkLocalExample).
Result<DeviceAddress> parseDeviceAddress(const std::string& device);

// The link-local IPv6 `address` (without a zone) and `port` as a device
// string, with an example interface in place of the one the user must pick:
// "[fe80::1%eth0]:10940".
std::string linkLocalExample(const std::string& address, std::uint16_t port);

}  // namespace qrk
