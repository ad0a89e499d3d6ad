// SPDX-License-Identifier: Apache-2.0
#pragma once

// Facts that several tests share: the simulator's two sensor models as its
// --help states them, the stop command, and what the common fixtures under
// tests/data hold.

#include "SensorParameters.h"

namespace qrk::test {

// The command that stops the sensor's scan stream (laser off); the last one a
// sensor gets from a client that ends cleanly.
inline constexpr char STOP_COMMAND[] = "QT";

// urg-sim --model A240 and --model C270, as --help states them: {DMIN, DMAX,
// ARES, AMIN, AMAX, AFRT, SCAN}. Written out here, not taken from the
// simulator, so a test sees a model that changes.
inline constexpr scip::SensorParameters A240_MODEL{20, 5600, 1024, 44, 725, 384, 600};
inline constexpr scip::SensorParameters C270_MODEL{23, 30000, 1440, 0, 1080, 540, 2400};

// The angle between two neighbouring steps of `model`.
inline constexpr double degreesPerStep(const scip::SensorParameters& model) {
    return 360.0 / model.stepsPerTurn;
}

// tests/data/unit-metre.txt: one metre straight ahead and one to the left
// (+90 degrees), and the snapshot the viewer writes of it.
inline constexpr char UNIT_METRE_FIXTURE[] = "unit-metre.txt";
inline constexpr char UNIT_METRE_LINES[] = "0 1000 1000 0\n90 1000 -4.37114e-05 1000\n";

}  // namespace qrk::test
