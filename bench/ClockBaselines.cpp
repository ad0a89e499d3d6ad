// SPDX-License-Identifier: Apache-2.0
#include "ClockBaselines.h"

#include <algorithm>

namespace qrk::bench {

namespace {

using namespace std::chrono_literals;

constexpr double NS_PER_MS = 1e6;

// A driver's usual choices: a couple of seconds to learn the offset, half a
// minute for a minimum that must follow a drift.
constexpr auto START_UP_LEARNING = 2s;
constexpr auto MINIMUM_PERIOD = 30s;
constexpr auto SHORT_SLIDING_WINDOW = 2s;
constexpr auto LONG_SLIDING_WINDOW = 30s;

// A stamp of 100 ms with a plain time of 107,000,000 ns gives an offset of 7,000,000 ns. Delay on
// the way only makes it larger, which is why the estimators below look for the lowest.
double offsetOf(const PlainScan& scan) {
    return scan.plainNs - static_cast<double>(scan.stampMs) * NS_PER_MS;
}

double stampNs(const PlainScan& scan, double offsetNs) {
    return static_cast<double>(scan.stampMs) * NS_PER_MS + offsetNs;
}

double inNs(std::chrono::seconds span) {
    return static_cast<double>(std::chrono::nanoseconds(span).count());
}

}  // namespace

double StartUpOffset::estimateNs(const PlainScan& scan) {
    if (!started_) {
        started_ = true;
        firstPlainNs_ = scan.plainNs;
        offsetNs_ = offsetOf(scan);
    } else if (scan.plainNs - firstPlainNs_ <= inNs(learning_)) {
        offsetNs_ = std::min(offsetNs_, offsetOf(scan));
    }
    return stampNs(scan, offsetNs_);
}

std::string StartUpOffset::name() const {
    return "start-up " + std::to_string(learning_.count()) + " s";
}

double PeriodicMinimum::estimateNs(const PlainScan& scan) {
    const double offsetNs = offsetOf(scan);
    if (!started_) {
        started_ = true;
        periodBeganNs_ = scan.plainNs;
        lowestThisPeriodNs_ = offsetNs_ = offsetNs;
    } else if (scan.plainNs - periodBeganNs_ >= inNs(period_)) {
        // The scan that closes a period is estimated with that period's minimum, and its own
        // offset only opens the next one. If its offset is the lower, its estimate lies after its
        // own plain time. The new period begins at this scan, so a gap in the stream stretches a
        // period.
        offsetNs_ = lowestThisPeriodNs_;
        firstPeriod_ = false;
        periodBeganNs_ = scan.plainNs;
        lowestThisPeriodNs_ = offsetNs;
    } else {
        lowestThisPeriodNs_ = std::min(lowestThisPeriodNs_, offsetNs);
        // No finished period exists yet, so the running minimum is used at once.
        if (firstPeriod_) {
            offsetNs_ = lowestThisPeriodNs_;
        }
    }
    return stampNs(scan, offsetNs_);
}

std::string PeriodicMinimum::name() const {
    return "every " + std::to_string(period_.count()) + " s min";
}

double SlidingMinimum::estimateNs(const PlainScan& scan) {
    const double offsetNs = offsetOf(scan);
    // An older offset that is not lower than the new one can never be the minimum again, as it
    // also leaves the window sooner. Offsets 5, 7, 6 leave 5 and 6, and the front is the lowest.
    while (!candidates_.empty() && candidates_.back().second >= offsetNs) {
        candidates_.pop_back();
    }
    candidates_.emplace_back(scan.plainNs, offsetNs);
    // The scan just added has age zero, so this loop cannot empty the deque.
    while (scan.plainNs - candidates_.front().first > inNs(window_)) {
        candidates_.pop_front();
    }
    return stampNs(scan, candidates_.front().second);
}

std::string SlidingMinimum::name() const {
    return "sliding " + std::to_string(window_.count()) + " s min";
}

// The estimators keep state from scan to scan, so each stream needs a fresh set.
std::vector<std::unique_ptr<Baseline>> everyBaseline() {
    std::vector<std::unique_ptr<Baseline>> all;
    all.push_back(std::make_unique<ArrivalStamping>());
    all.push_back(std::make_unique<StartUpOffset>(START_UP_LEARNING));
    all.push_back(std::make_unique<PeriodicMinimum>(MINIMUM_PERIOD));
    all.push_back(std::make_unique<SlidingMinimum>(SHORT_SLIDING_WINDOW));
    all.push_back(std::make_unique<SlidingMinimum>(LONG_SLIDING_WINDOW));
    return all;
}

}  // namespace qrk::bench
