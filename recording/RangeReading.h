// SPDX-License-Identifier: Apache-2.0
#pragma once

// A sensor's range value as a reading of a ROS 2 scan, in metres, the way
// ROS's convention for readings that are no distance has it (REP 117):
// +Inf where nothing was within range, -Inf where the object was too near to
// measure, a quiet NaN for every other error. A value of DMIN or more is a
// distance (one above DMAX too: it stays above range_max, where consumers
// discard it); a value below DMIN is an error code, whose meaning depends on
// how the sensor measures. Pure.

namespace qrk {

// The two tables of error codes.
enum class RangeCodes {
    // 1024 steps a turn (the 240-degree and 8 m 270-degree classes): 0 is an
    // object beyond range (aliased at about 22 m); 1 to 19 are faults.
    PhaseDifference,
    // The 270-degree 30 m class and its finer kin: 1 nothing in range, 2 an
    // object too close, 4 out of range at the near end; 3, 5 and the rest
    // are faults.
    TimeOfFlight,
};

// The table of a sensor with `stepsPerTurn` (ARES) steps in a turn.
RangeCodes rangeCodesOf(int stepsPerTurn);

// A distance in metres.
float metresOf(long distanceMm);

// `valueMm` as sent, DMIN of the sensor that sent it.
float rangeReadingM(long valueMm, long minRangeMm, RangeCodes codes);

}  // namespace qrk
