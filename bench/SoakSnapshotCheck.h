// SPDX-License-Identifier: Apache-2.0
#pragma once

// Checks one snapshot file of the soak: complete when it has exactly one line
// per reading the scene gives within the sensor's bounds, every line with
// four fields, a whole range within the bounds and an angle within the
// sensor's field of view, in step order.

#include <string>

namespace soak {

struct SnapshotExpectation {
    long readingCount;   // lines a complete snapshot has
    long minDistanceMm;  // bounds of a drawn range, inclusive
    long maxDistanceMm;
    double maxAbsAngleDeg;  // half the field of view
};

// The C270 room scene of urg-sim: its readings within the bounds, counted from
// the simulator's own scene.
SnapshotExpectation c270RoomExpectation();

// Empty when the file at `path` is complete, else the first fault found.
std::string checkSnapshot(const std::string& path, const SnapshotExpectation& expectation);

}  // namespace soak
