// SPDX-License-Identifier: Apache-2.0
#include "ClockErrors.h"

#include <algorithm>

#include "ClockBaselines.h"
#include "LinkBudget.h"
#include "SensorClockEstimator.h"

namespace qrk::bench {

namespace {

using std::chrono::nanoseconds;

constexpr double NS_PER_MS = 1e6;
constexpr double NS_PER_S = 1e9;
constexpr double P99 = 0.99;
// The start times tried for "from when on".
constexpr double START_STEP_S = 0.1;

double inNs(nanoseconds span) {
    return static_cast<double>(span.count());
}

// The transfer time is not stored in a capture but worked out again from the reply's size and the
// line rate, so a replay uses this build's transferTime.
qrk::ScanArrival arrivalOf(const CapturedScan& scan, const Capture& capture) {
    qrk::ScanArrival arrival;
    arrival.stampMs = scan.stampMs;
    arrival.lastByteSteady = qrk::SteadyTimeNs(scan.arrivalSteady);
    arrival.lastByteSystem = qrk::SystemTimeNs(scan.arrivalSystem);
    arrival.transferTime = qrk::transferTime(scan.replyBytes, capture.lineRateBps);
    arrival.scanPeriod = capture.scanPeriod;
    return arrival;
}

// Reorders the caller's values, as nth_element finds the one wanted without a full sort. For 50
// values and a share of 0.99 the index is 49.5 cut to 49, the largest; the min keeps a share of 1
// inside the vector.
double quantileOf(std::vector<double>& values, double share) {
    if (values.empty()) {
        return NAN;
    }
    const auto at = std::min(values.size() - 1,
                             static_cast<std::size_t>(share * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

// Both ends of the span count. `scratch` is overwritten on each call and only saves allocations
// over the hundreds of calls from secondsToWithin. An empty span gives NAN, which fails the
// comparison there.
double p99Between(const ErrorSeries& series, double fromS, double untilS,
                  std::vector<double>& scratch) {
    scratch.clear();
    for (std::size_t i = 0; i < series.atS.size(); ++i) {
        if (series.atS[i] >= fromS && series.atS[i] <= untilS) {
            scratch.push_back(series.errorMs[i]);
        }
    }
    return quantileOf(scratch, P99);
}

double secondsToWithin(const ErrorSeries& series, double limitMs, std::vector<double>& scratch) {
    // The first start that passes is returned and later ones are not tried. One error in a hundred
    // may exceed the limit, so the answer can lie before the last large error: of 2400 scans in 60
    // s about 24 may be above it.
    for (double fromS = 0; fromS <= LATEST_START_S; fromS += START_STEP_S) {
        if (p99Between(series, fromS, EVALUATED_UNTIL_S, scratch) <= limitMs) {
            return fromS;
        }
    }
    return NAN;
}

}  // namespace

std::vector<ErrorSeries> estimateAll(const Capture& capture) {
    std::vector<std::unique_ptr<Baseline>> baselines = everyBaseline();
    // Slot 0 is the library's estimator and slot 1 + b is baseline b. estimatesNs is filled in the
    // same order, and the scoring loop pairs the two by index.
    std::vector<ErrorSeries> all(1 + baselines.size());
    all[0].estimator = "ours";
    for (std::size_t b = 0; b < baselines.size(); ++b) {
        all[1 + b].estimator = baselines[b]->name();
    }
    qrk::SensorClockEstimator ours;
    bool first = true;
    double firstTruthNs = 0;
    for (const CapturedScan& scan : capture.scans) {
        const qrk::ScanArrival arrival = arrivalOf(scan, capture);
        const qrk::StampEstimate estimate = ours.estimate(arrival);
        // The baselines get their plain time from the library's own result, so they see the same
        // correction for transfer and turn that it worked with.
        const PlainScan plain{scan.stampMs, inNs(estimate.arrivalStampSystem.time_since_epoch())};
        std::vector<double> estimatesNs = {inNs(estimate.stampSystem.time_since_epoch())};
        for (auto& baseline : baselines) {
            estimatesNs.push_back(baseline->estimateNs(plain));
        }
        // This test comes after the estimators have run: a scan without a truth still has to feed
        // their state, and only its scoring is left out.
        if (!scan.truthSystem) {
            continue;
        }
        const double truthNs = inNs(*scan.truthSystem);
        // Zero on the time axis is the first scan that has a truth, which need not be the first
        // one captured.
        if (first) {
            firstTruthNs = truthNs;
            first = false;
        }
        for (std::size_t e = 0; e < all.size(); ++e) {
            all[e].atS.push_back((truthNs - firstTruthNs) / NS_PER_S);
            all[e].errorMs.push_back(std::abs(estimatesNs[e] - truthNs) / NS_PER_MS);
        }
        all[0].withinBound +=
            std::abs(estimatesNs[0] - truthNs) <= inNs(estimate.errorBound) ? 1 : 0;
    }
    return all;
}

double replayGapMs(const Capture& capture) {
    qrk::SensorClockEstimator ours;
    double gapNs = 0;
    for (const CapturedScan& scan : capture.scans) {
        const qrk::StampEstimate estimate = ours.estimate(arrivalOf(scan, capture));
        // Both sides go through the same conversion to double, so equal nanosecond values give a
        // gap of exactly zero.
        gapNs = std::max(gapNs, std::abs(inNs(estimate.stampSystem.time_since_epoch()) -
                                         inNs(scan.measuredAtSystem)));
    }
    return gapNs / NS_PER_MS;
}

RunFigures figuresOf(const ErrorSeries& series) {
    RunFigures figures;
    std::vector<double> scratch;
    figures.secondsToHalfMs = secondsToWithin(series, 0.5, scratch);
    figures.secondsToOneMs = secondsToWithin(series, 1.0, scratch);
    figures.p99Ms = p99Between(series, EARLY_FROM_S, EVALUATED_UNTIL_S, scratch);
    figures.scans = static_cast<long>(series.errorMs.size());
    figures.withinBound = series.withinBound;
    // Without this test an empty series would dereference end(); the figure stays NAN instead.
    if (!series.errorMs.empty()) {
        figures.smallestMs = *std::min_element(series.errorMs.begin(), series.errorMs.end());
    }
    return figures;
}

}  // namespace qrk::bench
