#pragma once

// What a sensor's PP reply says about it, as numbers: the range bounds, the
// steps of its field and its motor speed. The library reads it from a PP reply
// and checks it (SensorGeometry); the simulated sensor's models state it and
// send it.

#include <chrono>
#include <cmath>

namespace qrk::scip {

// The names of the PP reply's fields, in the order the reply lists them.
constexpr char MODEL_FIELD[] = "MODL";  // also in the II reply
constexpr char MIN_DISTANCE_FIELD[] = "DMIN";
constexpr char MAX_DISTANCE_FIELD[] = "DMAX";
constexpr char STEPS_PER_TURN_FIELD[] = "ARES";
constexpr char FIRST_STEP_FIELD[] = "AMIN";
constexpr char LAST_STEP_FIELD[] = "AMAX";
constexpr char FRONT_STEP_FIELD[] = "AFRT";
constexpr char MOTOR_SPEED_FIELD[] = "SCAN";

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

    // Angle of `step` in radians: 0 straight ahead (frontStep),
    // counter-clockwise positive seen from above; needs stepsPerTurn > 0.
    double stepAngleRad(int step) const { return (step - frontStep) * (2.0 * M_PI) / stepsPerTurn; }

    // One turn of the mirror, 60 s / SCAN; zero when motorRpm is 0 (no sensor).
    constexpr std::chrono::microseconds scanPeriod() const {
        if (motorRpm <= 0) {
            return std::chrono::microseconds::zero();
        }
        return std::chrono::microseconds(std::chrono::minutes(1)) / motorRpm;
    }
};

}  // namespace qrk::scip
