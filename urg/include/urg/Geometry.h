#pragma once

// A sensor's geometry as its parameters (the PP reply) give it: the bounds of
// a valid range, the steps of one turn of its mirror, the field it measures
// and its motor speed.

#include <chrono>

namespace qrk {

struct Geometry {
    long minDistanceMm = 0;  // DMIN: readings below it are error codes, not distances
    long maxDistanceMm = 0;  // DMAX: readings above it are no distances either
    int stepsPerTurn = 0;    // ARES: steps in a full 360 degrees
    int firstStep = 0;       // AMIN: first step of the measurable field
    int lastStep = 0;        // AMAX: last step of the measurable field
    int frontStep = 0;       // AFRT: the step straight ahead
    int motorRpm = 0;        // SCAN: turns a minute, one scan each

    // Readings in a scan: every step from firstStep to lastStep.
    constexpr int stepCount() const { return lastStep - firstStep + 1; }

    // The angle between two steps, in radians; 0 when there are no steps.
    double angularResolutionRad() const;

    // The angle of reading `index` (0 is firstStep) in radians: 0 straight
    // ahead, counter-clockwise positive seen from above.
    double angleRad(int index) const;

    // One turn of the mirror, 60 s / motorRpm; zero when motorRpm is 0.
    constexpr std::chrono::microseconds scanPeriod() const {
        if (motorRpm <= 0) {
            return std::chrono::microseconds::zero();
        }
        return std::chrono::microseconds(std::chrono::minutes(1)) / motorRpm;
    }
};

}  // namespace qrk
