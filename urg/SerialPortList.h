// SPDX-License-Identifier: Apache-2.0
#pragma once

// The serial ports present on this machine, for failure texts that tell the
// user where the sensor might be instead.

#include <string>
#include <vector>

namespace qrk {

// The ports that exist now, as the system names them: USB modem-class ports
// (/dev/ttyACM*), USB-to-serial adapters (/dev/ttyUSB*), UARTs with hardware
// behind them (/dev/ttyS0 and the like, without the placeholder nodes that
// have none), then the stable names of USB ports (/dev/serial/by-id/*). Each
// group sorted, numbers in order (ttyS2 before ttyS10). Empty when none
// exist. `root` is the system's root folder: "" for this machine, a
// scratch folder with a fake dev/ and sys/ tree in tests; the paths given
// back leave it out. Reads a few folders and small sysfs files; does not
// block.
std::vector<std::string> listSerialPorts(const std::string& root = "");

}  // namespace qrk
