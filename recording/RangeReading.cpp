// SPDX-License-Identifier: Apache-2.0
#include "RangeReading.h"

#include <limits>

namespace qrk {

namespace {

// Turns a raw sensor value into a float reading: the step count picks a code table, and the
// minimum range decides whether the value is a distance or a code to look up there.
constexpr double METRES_PER_MM = 0.001;
// Only the phase-difference classes turn 1024 steps a turn.
constexpr int PHASE_DIFFERENCE_STEPS_PER_TURN = 1024;

constexpr float NOTHING_IN_RANGE = std::numeric_limits<float>::infinity();
constexpr float TOO_NEAR = -std::numeric_limits<float>::infinity();
constexpr float FAULT = std::numeric_limits<float>::quiet_NaN();

struct CodeReading {
    long code;
    float readingM;
};
constexpr CodeReading PHASE_DIFFERENCE_CODES[] = {{0, NOTHING_IN_RANGE}};
constexpr CodeReading TIME_OF_FLIGHT_CODES[] = {
    {1, NOTHING_IN_RANGE},
    {2, TOO_NEAR},
    {4, TOO_NEAR},
};

template <std::size_t N>
float readingOf(long code, const CodeReading (&table)[N]) {
    // A code absent from the table, such as 3 for time of flight, falls through to NaN.
    for (const CodeReading& entry : table) {
        if (entry.code == code) {
            return entry.readingM;
        }
    }
    return FAULT;
}

}  // namespace

RangeCodes rangeCodesOf(int stepsPerTurn) {
    return stepsPerTurn == PHASE_DIFFERENCE_STEPS_PER_TURN ? RangeCodes::PhaseDifference
                                                           : RangeCodes::TimeOfFlight;
}

float metresOf(long distanceMm) {
    return static_cast<float>(distanceMm * METRES_PER_MM);
}

float rangeReadingM(long valueMm, long minRangeMm, RangeCodes codes) {
    // This test must come first, as codes and distances share one number line. With a minimum of
    // 20, a value of 20 gives 0.02 m, while 2 gives -Inf by the time-of-flight table and NaN by
    // the other.
    if (valueMm >= minRangeMm) {
        return metresOf(valueMm);
    }
    return codes == RangeCodes::PhaseDifference ? readingOf(valueMm, PHASE_DIFFERENCE_CODES)
                                                : readingOf(valueMm, TIME_OF_FLIGHT_CODES);
}

}  // namespace qrk
