// SPDX-License-Identifier: Apache-2.0
#include "SensorClockEstimator.h"

#include <urg/Scan.h>

#include <algorithm>
#include <cmath>

namespace qrk {

namespace {

using std::chrono::nanoseconds;

constexpr double NS_PER_MS = 1e6;
constexpr double PPM = 1e-6;
// A stamp is its turn's time truncated to whole ms.
constexpr double STAMP_RESOLUTION_MS = 1.0;
// Fewer scans than this tell too little of the delays' spread: the bound
// then allows a departure delay of up to a whole turn, the longest a reply
// can wait before the next one is due.
constexpr std::size_t MIN_SCANS_FOR_SPREAD = 5;
// A time daemon slews the system clock by at most about 8 %; a faster
// change between two reads is a step.
constexpr double MAX_SLEW_RATE = 0.1;
// The envelope's own two degrees of freedom let it sit closer to its lowest
// points than the true floor does: the floor's gap taken this much wider.
constexpr double FLOOR_GAP_MARGIN = 2;
// The drift a sensor's clock may be expected to have (a quartz's tolerance):
// until the scans pin the envelope's slope down closer than this, the slope
// leans toward none.
constexpr double EXPECTED_DRIFT_PPM = 200;
// The delays' scale near the floor, against their median height: uniform
// delays have a density there of one over twice the median, exponential ones
// of one over 1.44 times it; the shape is not known, and taken twice as wide
// as the uniform's the slope is least often far off (bench/, against urg-sim
// and on synthetic streams).
constexpr double DELAY_SCALE_PER_MEDIAN = 4;

nanoseconds toNs(double ns) {
    return nanoseconds(std::llround(ns));
}

double inNs(nanoseconds duration) {
    return static_cast<double>(duration.count());
}

double inMs(nanoseconds duration) {
    return inNs(duration) / NS_PER_MS;
}

// How far the true sensor time of a scan may lie from the one it was given,
// knowing only that it is within the whole millisecond of its stamp.
double offStampMs(double sensorMs, long stampMs) {
    double intoMs = sensorMs - static_cast<double>(stampMs);
    return std::max(intoMs, STAMP_RESOLUTION_MS - intoMs);
}

nanoseconds systemMinusSteady(SystemTimeNs system, SteadyTimeNs steady) {
    return system.time_since_epoch() - steady.time_since_epoch();
}

}  // namespace

SensorClockEstimator::SensorClockEstimator(std::chrono::seconds window) : window_(window) {}

void SensorClockEstimator::reset() {
    kept_.clear();
    fit_.valid = false;
}

bool SensorClockEstimator::continuesFrom(const ScanArrival& scan) const {
    if (kept_.empty() || scan.scanPeriod != scanPeriod_) {
        return false;
    }
    const KeptScan& last = kept_.back();
    if (scan.stampMs <= last.stampMs || scan.lastByteSteady < last.lastByteSteady) {
        return false;
    }
    double leadMs = static_cast<double>(scan.stampMs - last.stampMs);
    double hostMs = inMs(scan.lastByteSteady - last.lastByteSteady) * (1 + MAX_DRIFT_PPM * PPM);
    return leadMs <= hostMs + inMs(MAX_STAMP_LEAD);
}

void SensorClockEstimator::keep(const ScanArrival& scan) {
    double periodMs = inMs(scan.scanPeriod);
    KeptScan added{};
    added.stampMs = scan.stampMs;
    added.sequence = nextSequence_++;
    added.lastByteSteady = scan.lastByteSteady;
    added.departedSteady = scan.lastByteSteady - scan.transferTime;
    added.systemMinusSteady = systemMinusSteady(scan.lastByteSystem, scan.lastByteSteady);
    if (kept_.empty()) {
        added.turn = 0;
        turns_.startAt(added.turn, added.stampMs, periodMs);
        firstFittedSequence_ = added.sequence;
    } else {
        const KeptScan& last = kept_.back();
        added.turn = turns_.turnAfter(last.turn, last.stampMs, added.stampMs);
        if (!turns_.add(added.turn, added.stampMs)) {
            // The period broke (a turn miscounted over a long loss, or a
            // sensor less regular than ours): the scans outside the new fit
            // keep the times the old one gave them, and the envelope is
            // fitted anew.
            placeFittedScans();
            fit_.valid = false;
            turns_.startAt(added.turn, added.stampMs, periodMs);
            firstFittedSequence_ = added.sequence;
            for (auto k = kept_.rbegin(); k != kept_.rend() && turns_.add(k->turn, k->stampMs);
                 ++k) {
                firstFittedSequence_ = k->sequence;
            }
        }
    }
    while (!kept_.empty() && (kept_.size() >= MAX_WINDOW_SCANS ||
                              added.lastByteSteady - kept_.front().lastByteSteady > window_)) {
        kept_.pop_front();
    }
    kept_.push_back(added);
}

void SensorClockEstimator::placeFittedScans() {
    for (auto k = kept_.rbegin(); k != kept_.rend() && k->sequence >= firstFittedSequence_; ++k) {
        k->sensorMs = turns_.lineTimeOfTurn(k->turn);
    }
}

double SensorClockEstimator::gatherPoints() {
    const KeptScan& newest = kept_.back();
    points_.clear();
    double farthestMs = 0;
    bool periodBroke = false;
    for (const KeptScan& k : kept_) {
        points_.push_back(
            {k.sensorMs - newest.sensorMs, inNs(k.departedSteady - newest.departedSteady)});
        periodBroke = periodBroke || k.sequence < firstFittedSequence_;
        farthestMs = std::max(farthestMs, offStampMs(k.sensorMs, k.stampMs));
    }
    return periodBroke ? farthestMs + offStampMs(newest.sensorMs, newest.stampMs) : 0;
}

nanoseconds SensorClockEstimator::systemMinusSteadyAt(SteadyTimeNs when) const {
    auto after =
        std::upper_bound(kept_.begin(), kept_.end(), when,
                         [](SteadyTimeNs t, const KeptScan& k) { return t < k.lastByteSteady; });
    if (after == kept_.begin()) {
        return after->systemMinusSteady;
    }
    if (after == kept_.end()) {
        return kept_.back().systemMinusSteady;
    }
    // Between two reads the system clock was slewed, at a steady rate as far
    // as anyone can tell, or stepped, at an unknown moment: then the read
    // nearer `when` is the likelier side of the step.
    const KeptScan& before = *(after - 1);
    nanoseconds sinceBefore = when - before.lastByteSteady;
    nanoseconds apart = after->lastByteSteady - before.lastByteSteady;
    nanoseconds change = after->systemMinusSteady - before.systemMinusSteady;
    if (std::abs(inNs(change)) > MAX_SLEW_RATE * inNs(apart)) {
        return 2 * sinceBefore < apart ? before.systemMinusSteady : after->systemMinusSteady;
    }
    return before.systemMinusSteady + toNs(inNs(sinceBefore) / inNs(apart) * inNs(change));
}

bool SensorClockEstimator::needsFit() const {
    const KeptScan& newest = kept_.back();
    // Placing a scan by its turns holds while every kept scan is on the
    // turn fit's one line: not while the window holds a break of the period.
    if (!fit_.valid || kept_.front().sequence < firstFittedSequence_) {
        return true;
    }
    // A scan below the line shows the floor lower than the fit has it.
    const double turnsFromOrigin = static_cast<double>(newest.turn - fit_.originTurn);
    const nanoseconds sinceOrigin = newest.departedSteady - fit_.originDepartedSteady;
    if (inNs(sinceOrigin) < fit_.line.hostNsAt(fit_.linePeriodMs * turnsFromOrigin)) {
        return true;
    }
    const nanoseconds windowSpan = newest.departedSteady - kept_.front().departedSteady;
    return sinceOrigin >= std::min<nanoseconds>(REFIT_INTERVAL, windowSpan / REFIT_FRACTION);
}

void SensorClockEstimator::fitWindow() {
    placeFittedScans();
    const KeptScan& newest = kept_.back();
    // The envelope from the newest scan's point; its slope may be off by
    // the drift and by the turn fit's uncertainty about the period, which
    // scales the sensor times.
    SensorSpanMs period = turns_.period();
    double slopeSpread = MAX_DRIFT_PPM * PPM + period.halfWidthMs() / period.middleMs();
    fit_.sensorErrorMs = gatherPoints();
    fit_.line =
        envelope_.fit(points_, NS_PER_MS * (1 - slopeSpread), NS_PER_MS * (1 + slopeSpread));
    fit_.gapNs = kept_.size() >= MIN_SCANS_FOR_SPREAD && fit_.line.floorGapNs >= 0
                     ? FLOOR_GAP_MARGIN * fit_.line.floorGapNs
                     : inNs(scanPeriod_);
    // The sensor times are on the turn fit's line, whose period may be off
    // the true one by its spread: a slope of no drift is as far off as that.
    const double expectedNsPerMs =
        NS_PER_MS * std::hypot(EXPECTED_DRIFT_PPM * PPM, period.halfWidthMs() / period.middleMs());
    const FloorLine floor =
        envelope_.expectedFloor(points_.size(), DELAY_SCALE_PER_MEDIAN * fit_.line.medianHeightNs,
                                NS_PER_MS, expectedNsPerMs);
    fit_.slopeNsPerMs = floor.slopeNsPerMs;
    fit_.interceptNs = floor.interceptNs;
    fit_.originSequence = newest.sequence;
    fit_.originTurn = newest.turn;
    fit_.originDepartedSteady = newest.departedSteady;
    fit_.linePeriodMs = turns_.linePeriodMs();
    fit_.valid = true;
}

StampEstimate SensorClockEstimator::estimate(const ScanArrival& scan) {
    StampEstimate out;
    out.arrivalStampSteady = scan.lastByteSteady - scan.transferTime -
                             toNs(REPLY_DEPARTURE_TURNS * inNs(scan.scanPeriod));
    out.arrivalStampSystem =
        SystemTimeNs(out.arrivalStampSteady.time_since_epoch() +
                     systemMinusSteady(scan.lastByteSystem, scan.lastByteSteady));
    if (scan.scanPeriod <= nanoseconds::zero()) {
        reset();
        out.stampSteady = out.arrivalStampSteady;
        out.stampSystem = out.arrivalStampSystem;
        out.errorBound = nanoseconds::max();
        out.startedOver = true;
        return out;
    }
    if (!continuesFrom(scan)) {
        reset();
        scanPeriod_ = scan.scanPeriod;
        out.startedOver = true;
    }
    keep(scan);
    const KeptScan& newest = kept_.back();
    if (needsFit()) {
        fitWindow();
    } else {
        const double sensorMs =
            fit_.linePeriodMs * static_cast<double>(newest.turn - fit_.originTurn);
        const double hostNs = inNs(newest.departedSteady - fit_.originDepartedSteady);
        fit_.interceptNs = std::min(fit_.interceptNs, hostNs - fit_.slopeNsPerMs * sensorMs);
    }

    // The reply left REPLY_DEPARTURE_TURNS after the stamp: its stamp lies
    // that far back from its own place on the fit.
    const double turnsFromOrigin = static_cast<double>(newest.turn - fit_.originTurn);
    const double stampMs = fit_.linePeriodMs * (turnsFromOrigin - REPLY_DEPARTURE_TURNS);
    const double estimateNs = fit_.interceptNs + fit_.slopeNsPerMs * stampMs;
    out.stampSteady = fit_.originDepartedSteady + toNs(estimateNs);
    out.stampSystem =
        SystemTimeNs(out.stampSteady.time_since_epoch() + systemMinusSteadyAt(out.stampSteady));

    FloorRange floor = envelope_.floorRangeAt(stampMs, fit_.gapNs);
    double boundNs = inNs(HOST_LATENCY_ALLOWANCE) +
                     std::max(floor.highestNs - estimateNs, estimateNs - floor.lowestNs);
    boundNs += fit_.sensorErrorMs * fit_.line.slopeNsPerMs;
    out.errorBound = toNs(boundNs);
    if (kept_.size() > 1) {
        out.driftPpm = (NS_PER_MS / fit_.slopeNsPerMs - 1) / PPM;
    }
    return out;
}

}  // namespace qrk
