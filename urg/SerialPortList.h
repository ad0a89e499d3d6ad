#pragma once

// The serial ports present on this machine, for failure texts that tell the
// user where the sensor might be instead.

#include <string>
#include <vector>

namespace qrk {

// Where USB and RS-232 adapters of the sensor appear.
extern const std::vector<std::string> SERIAL_PORT_PATTERNS;

// Paths that match `patterns` (shell globs) now, in pattern order, each
// pattern's matches sorted. Empty when none exist.
std::vector<std::string> listSerialPorts(
    const std::vector<std::string>& patterns = SERIAL_PORT_PATTERNS);

}  // namespace qrk
