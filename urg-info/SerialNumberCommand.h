// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg-info --id: the serial number alone, for a udev rule that names each
// sensor by it.

#include <string>

namespace qrk::info {

// Prints the serial number of the sensor on `device` alone on one line of
// standard output, as serialAsName() makes it, and returns 0. Asks for the
// identity only (QT, SCIP2.0, VV, then QT), so the laser stays off and a
// sensor that answers at once takes about 0.1 s; one that does not, the
// library's limit (OPEN_BUDGET, 2.3 s). Prints nothing on standard output and
// returns EXIT_NOT_ASKED, with one line on standard error, when the sensor
// cannot be asked, sends no serial number, or the line cannot be written.
int printSerialNumber(const std::string& device);

}  // namespace qrk::info
