// SPDX-License-Identifier: Apache-2.0
#pragma once

// How a sensor is reached.

#include <string>

namespace qrk {

enum class Transport {
    Serial,  // a USB or RS-232 serial port
    Tcp,     // an Ethernet sensor
};

struct LinkInfo {
    std::string device;  // as it was named: a serial port's path, or HOST[:PORT]
    Transport transport = Transport::Serial;
    // On a serial line the bit rate it runs at, and the one the sensor
    // first answered at (they differ when it was asked to change), in
    // bit/s; both 0 over a network.
    long bitRateBps = 0;
    long foundAtBps = 0;
};

}  // namespace qrk
