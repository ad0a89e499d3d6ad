#pragma once

// How a device reaches the sensor.

namespace qrk {

enum class Transport {
    Serial,  // a USB or RS-232 serial port
    Tcp,     // an Ethernet sensor
};

}  // namespace qrk
