#pragma once

// What a sensor's PP reply says about it: the range bounds, the steps of its
// field and its motor speed, checked, and the angle of each reading.

#include <chrono>
#include <map>
#include <string>

#include "Result.h"

namespace qrk {

struct SensorGeometry {
    long minDistanceMm = 0;  // DMIN: smaller values are error codes
    long maxDistanceMm = 0;  // DMAX
    int stepsPerTurn = 0;    // ARES: steps in a full 360 degrees
    int firstStep = 0;       // AMIN: first step of the measurable field
    int lastStep = 0;        // AMAX: last step of the measurable field
    int frontStep = 0;       // AFRT: the step straight ahead
    int motorRpm = 0;        // SCAN: one scan per turn

    // Readings per scan: every step from firstStep to lastStep.
    int stepCount() const { return lastStep - firstStep + 1; }

    // Angle of reading `index` (0 = firstStep) in radians: 0 straight ahead,
    // counter-clockwise positive seen from above.
    double index2rad(int index) const;

    // The time one scan takes: one turn of the motor; zero when motorRpm is 0
    // (no sensor).
    std::chrono::microseconds scanPeriod() const;
};

// The geometry in the fields of a PP reply ("DMIN" -> "20", ...), or
// Failure::BadParameters with a detail that names the first field missing or
// out of its range ("AFRT missing", "ARES is \"0\"").
Result<SensorGeometry> geometryFromFields(const std::map<std::string, std::string>& fields);

}  // namespace qrk
