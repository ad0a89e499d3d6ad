// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the library's tests against urg-sim share: the bit rate, the command
// log, the replay fixture's readings, and a check of a captured scan against
// them.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>
#include "CommandLogFile.h"
#include "SimProcess.h"

namespace qrk::test {

// The bit rate the viewer connects at; a pseudo-terminal carries any.
constexpr long BAUD_RATE = 115200;

inline const std::string URG_DATA_DIR = URG_TEST_DATA_DIR;
// Readings on steps of both models; see the file's first line.
inline const std::string REPLAY_FIXTURE = URG_DATA_DIR + "/urg-replay-steps.txt";

// A fixture line: angle in degrees, range in millimetres.
struct Reading {
    double angleDeg;
    long rangeMm;
};

inline std::vector<Reading> readFixture(const std::string& path) {
    std::vector<Reading> readings;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        Reading reading{};
        if (line.empty() || line[0] == '#' || !(fields >> reading.angleDeg >> reading.rangeMm)) {
            continue;
        }
        readings.push_back(reading);
    }
    return readings;
}

// The simulator's code for a step that has no reading.
constexpr long NO_READING = 1;

// True, or a failure naming the first reading of `rangesMm` that is not the
// fixture's: every fixture reading at the index whose angle is nearest to
// it, within half a step, and NO_READING everywhere else.
inline testing::AssertionResult scanMatchesFixture(const UrgCtrl& urg,
                                                   const std::vector<long>& rangesMm,
                                                   const std::vector<Reading>& fixture) {
    std::vector<long> expected(rangesMm.size(), NO_READING);
    const double stepRad = urg.index2rad(1) - urg.index2rad(0);
    for (const Reading& reading : fixture) {
        const double angleRad = reading.angleDeg * M_PI / 180.0;
        const long index = std::lround((angleRad - urg.index2rad(0)) / stepRad);
        if (index < 0 || index >= static_cast<long>(rangesMm.size())) {
            return testing::AssertionFailure() << reading.angleDeg << " deg is outside the scan";
        }
        if (std::abs(urg.index2rad(static_cast<int>(index)) - angleRad) > stepRad / 2 + 1e-9) {
            return testing::AssertionFailure()
                   << "no index within half a step of " << reading.angleDeg;
        }
        expected[static_cast<std::size_t>(index)] = reading.rangeMm;
    }
    for (std::size_t i = 0; i < rangesMm.size(); ++i) {
        if (rangesMm[i] != expected[i]) {
            return testing::AssertionFailure()
                   << "index " << i << " (" << urg.index2rad(static_cast<int>(i)) * 180 / M_PI
                   << " deg): " << rangesMm[i] << " mm, expected " << expected[i];
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace qrk::test
