// SPDX-License-Identifier: Apache-2.0
#pragma once

// A sensor's geometry as its parameters (the PP reply) give it: the bounds of
// a valid range, the steps of one turn of its mirror, the field it measures
// and its motor speed.

#include <chrono>
#include <cmath>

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

    // The angle between two steps, in radians; needs stepsPerTurn > 0.
    double angularResolutionRad() const { return 2.0 * M_PI / stepsPerTurn; }

    // The angle of `step` in radians: 0 straight ahead (frontStep),
    // counter-clockwise positive seen from above; needs stepsPerTurn > 0.
    double stepAngleRad(int step) const { return (step - frontStep) * angularResolutionRad(); }

    // The angle of reading `index` (0 is firstStep) in radians. In a stream
    // whose steps are grouped `clusterSteps` to a reading
    // (StreamDescription::clusterSteps), a reading is its group's middle:
    // its steps are firstStep + index * clusterSteps onwards, and readings
    // are clusterSteps times angularResolutionRad() apart.
    double angleRad(int index, int clusterSteps = 1) const {
        return stepAngleRad(firstStep + index * clusterSteps) +
               (clusterSteps - 1) / 2.0 * angularResolutionRad();
    }

    // The 240-degree class of 1024 steps a turn has no intensity or echo
    // command, and such a request has left these units silent until their
    // power was cycled: Sensor::start(StepContent) never sends it one.
    static constexpr int DISTANCE_ONLY_STEPS_PER_TURN = 1024;
    constexpr bool offersDistancesOnly() const {
        return stepsPerTurn == DISTANCE_ONLY_STEPS_PER_TURN;
    }

    // One turn of the mirror, 60 s / motorRpm; zero when motorRpm is 0.
    constexpr std::chrono::microseconds scanPeriod() const {
        if (motorRpm <= 0) {
            return std::chrono::microseconds::zero();
        }
        return std::chrono::microseconds(std::chrono::minutes(1)) / motorRpm;
    }
};

}  // namespace qrk
