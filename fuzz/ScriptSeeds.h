// SPDX-License-Identifier: Apache-2.0
#pragma once

// Seed scripts for the fuzz targets over the scan stream and the connect
// sequence (see SensorScript.h): real sessions with both simulated sensor
// classes, booted in SCIP 2.0 and 1.1, with the stream's scans, a wrap, a
// reset, damage, slow and missing answers, a stream left running, a hang-up.

#include <string>
#include <utility>
#include <vector>

namespace fuzz {

// Each seed: a file name and the script.
std::vector<std::pair<std::string, std::string>> scriptSeeds();

}  // namespace fuzz
