#pragma once

// What a sensor's PP reply says about it, as numbers: the range bounds, the
// steps of its field and its motor speed. The library reads it from a PP reply
// and checks it (SensorGeometry); the simulated sensor's models state it and
// send it.

#include <chrono>

namespace qrk::scip {

struct SensorParameters {
    long minDistanceMm = 0;  // DMIN: smaller values are error codes
    long maxDistanceMm = 0;  // DMAX
    int stepsPerTurn = 0;    // ARES: steps in a full 360 degrees
    int firstStep = 0;       // AMIN: first step of the measurable field
    int lastStep = 0;        // AMAX: last step of the measurable field
    int frontStep = 0;       // AFRT: the step straight ahead
    int motorRpm = 0;        // SCAN: one scan per turn

    // Readings per scan: every step from firstStep to lastStep.
    constexpr int stepCount() const { return lastStep - firstStep + 1; }

    // One turn of the mirror, 60 s / SCAN; zero when motorRpm is 0 (no sensor).
    constexpr std::chrono::microseconds scanPeriod() const {
        if (motorRpm <= 0) {
            return std::chrono::microseconds::zero();
        }
        return std::chrono::microseconds(std::chrono::minutes(1)) / motorRpm;
    }
};

}  // namespace qrk::scip
