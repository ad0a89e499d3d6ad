// SPDX-License-Identifier: Apache-2.0
#pragma once

// The error of each estimator on a captured stream against urg-sim's truth,
// and the figures the goals are stated in.

#include <cmath>
#include <string>
#include <vector>

#include "ClockCapture.h"

namespace qrk::bench {

// One estimator's error for each scan that has a truth: |estimate - truth|.
struct ErrorSeries {
    std::string estimator;
    std::vector<double> atS;      // the truth's time since the first scan's
    std::vector<double> errorMs;  // in the order of atS
    // Of the errors, those within the bound the estimator gave (ours only).
    long withinBound = 0;
};

// The library's estimator (SensorClockEstimator, as the reading thread runs
// it, fed the captured arrivals), then each baseline, on `capture`.
std::vector<ErrorSeries> estimateAll(const Capture& capture);

// The largest gap between the library's measuredAt as captured and the
// estimator run again on the capture, in ms: zero when this build's
// estimator is the one that ran.
double replayGapMs(const Capture& capture);

struct RunFigures {
    // From when on the p99 of the errors stays within 0.5 ms (1 ms), up to
    // EVALUATED_UNTIL; NAN when from no time up to LATEST_START on.
    double secondsToHalfMs = NAN;
    double secondsToOneMs = NAN;
    double p99Ms = NAN;       // from EARLY_FROM to EVALUATED_UNTIL
    double smallestMs = NAN;  // the least error over the whole run
    long scans = 0;           // with a truth
    long withinBound = 0;
};

inline constexpr double EARLY_FROM_S = 5;
inline constexpr double EVALUATED_UNTIL_S = 60;
inline constexpr double LATEST_START_S = 50;

RunFigures figuresOf(const ErrorSeries& series);

}  // namespace qrk::bench
