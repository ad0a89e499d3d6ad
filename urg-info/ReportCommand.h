// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg-info without options: the sensor's report.

#include <string>

namespace qrk::info {

// Asks the sensor on `device` for its identity, parameters and status,
// prints reportLines() of them on standard output and returns 0; starts no
// scan, and the last command sent switches the laser off. Returns
// EXIT_NOT_ASKED, with one line on standard error, when the sensor cannot
// be asked or the lines cannot be written.
int printReport(const std::string& device);

}  // namespace qrk::info
