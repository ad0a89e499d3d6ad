// SPDX-License-Identifier: Apache-2.0
#include "SoakSnapshotCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "RoomScene.h"
#include "SensorModel.h"

namespace soak {

namespace {

// Derives what a complete snapshot must contain from the simulator's own sensor model and room
// scene, then compares a text file with that line by line. The expectation needs to be built only
// once and can serve many checks, which share no state. A check stops at its first fault and
// returns it as text; the number of lines is compared last, so a bad line is reported ahead of a
// wrong count.
constexpr double DEGREES_PER_RADIAN = 180.0 / 3.141592653589793;
// The printed angle has 6 significant digits.
constexpr double ANGLE_SLACK_DEG = 0.001;
constexpr std::size_t FIELDS_PER_LINE = 4;
constexpr int DECIMAL = 10;

}  // namespace

SnapshotExpectation c270RoomExpectation() {
    const qrk::sim::SensorModel model = *qrk::sim::sensorModelNamed("C270");
    const qrk::sim::RoomScene room(model);
    long drawn = 0;
    // The door is the only way out of the room, and nothing moves through the
    // rays that leave by it: every scan has the same count.
    for (long rangeMm : room.rangesMm(0)) {
        // Both bounds count, as in the range test of checkSnapshot, so the count and the line
        // checks agree.
        if (rangeMm >= model.minDistanceMm && rangeMm <= model.maxDistanceMm) {
            ++drawn;
        }
    }
    // The larger of the two end angles is taken, so the limit also holds for a view that is not
    // symmetric: ends at -120 and +110 degrees would give 120.
    const double halfViewDeg = std::max(std::abs(model.stepAngleRad(model.firstStep)),
                                        std::abs(model.stepAngleRad(model.lastStep))) *
                               DEGREES_PER_RADIAN;
    return {drawn, model.minDistanceMm, model.maxDistanceMm, halfViewDeg};
}

std::string checkSnapshot(const std::string& path, const SnapshotExpectation& expectation) {
    std::ifstream file(path);
    if (!file) {
        return path + ": cannot be read";
    }
    long lineCount = 0;
    // Lower than any printed angle, so the first line passes the ascending test.
    double previousAngleDeg = -INFINITY;
    for (std::string line; std::getline(file, line);) {
        ++lineCount;
        const std::string where = path + " line " + std::to_string(lineCount) + ": ";
        std::istringstream fieldStream(line);
        std::vector<std::string> fields;
        for (std::string field; fieldStream >> field;) {
            fields.push_back(field);
        }
        // Only the first two fields are read below; the other two just have to be there.
        if (fields.size() != FIELDS_PER_LINE) {
            return where + std::to_string(fields.size()) + " fields: '" + line + "'";
        }
        char* angleEnd = nullptr;
        const double angleDeg = std::strtod(fields[0].c_str(), &angleEnd);
        char* rangeEnd = nullptr;
        const long rangeMm = std::strtol(fields[1].c_str(), &rangeEnd, DECIMAL);
        // Both conversions stop at the first character they cannot use, so a range of "12.5" stops
        // at ".5" and is refused.
        if (*angleEnd != '\0' || *rangeEnd != '\0') {
            return where + "not numbers: '" + line + "'";
        }
        if (rangeMm < expectation.minDistanceMm || rangeMm > expectation.maxDistanceMm) {
            return where + "range " + fields[1] + " outside the bounds";
        }
        // The slack lets through an edge angle that printing rounded slightly past the limit. The
        // order is strict: a repeated angle fails like a step backwards.
        if (std::abs(angleDeg) > expectation.maxAbsAngleDeg + ANGLE_SLACK_DEG ||
            angleDeg <= previousAngleDeg) {
            return where + "angle " + std::to_string(angleDeg) + " out of place";
        }
        previousAngleDeg = angleDeg;
    }
    // An empty file never enters the loop and is caught here, as is one cut off after a whole
    // line.
    if (lineCount != expectation.readingCount) {
        return path + ": " + std::to_string(lineCount) + " lines, " +
               std::to_string(expectation.readingCount) + " expected";
    }
    return "";
}

}  // namespace soak
