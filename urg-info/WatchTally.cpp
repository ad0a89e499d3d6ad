// SPDX-License-Identifier: Apache-2.0
#include "WatchTally.h"

#include <algorithm>
#include <cmath>

namespace qrk::info {

namespace {

using std::chrono::duration;
using std::chrono::nanoseconds;

// Turns the link's running counts and the scans handed out into figures for one window and for the
// whole watch. addScan feeds both stretches alike, while the counts come from figuresOf, which
// subtracts the LinkHealth kept at a stretch's beginning from the one given now. closeWindow then
// starts a new window from that same health, so consecutive windows neither overlap nor leave a
// gap; total reads the whole stretch and changes nothing.
constexpr double NS_PER_MS = 1e6;

// 40 scans over 2 s give 20; a span of zero or less gives 0 instead of a division by zero.
double perSecond(std::uint64_t count, WatchClock::duration span) {
    const double seconds = duration<double>(span).count();
    return seconds > 0 ? static_cast<double>(count) / seconds : 0;
}

}  // namespace

void WatchTally::Spread::add(double latencyNs) {
    ++count_;
    // The distance is taken before the mean moves, and multiplied below by the distance after it.
    // Latencies 10 and 20: the mean goes from 10 to 15, the sum grows by 10 * 5 = 50, and
    // latency() finds sqrt(50 / 2) = 5.
    const double fromMean = latencyNs - meanNs_;
    meanNs_ += fromMean / static_cast<double>(count_);
    sumOfSquaresNs_ += fromMean * (latencyNs - meanNs_);
    // The first latency is taken as it is: it can be negative, and the initial 0 would hide that.
    maxNs_ = count_ == 1 ? latencyNs : std::max(maxNs_, latencyNs);
}

std::optional<Latency> WatchTally::Spread::latency() const {
    if (count_ == 0) {
        return std::nullopt;
    }
    Latency latency;
    latency.meanMs = meanNs_ / NS_PER_MS;
    latency.maxMs = maxNs_ / NS_PER_MS;
    latency.jitterMs = std::sqrt(sumOfSquaresNs_ / static_cast<double>(count_)) / NS_PER_MS;
    return latency;
}

double WatchFigures::scansPerSecond() const {
    return perSecond(scans, span);
}

double WatchFigures::bytesPerSecond() const {
    return perSecond(bytes, span);
}

double WatchFigures::streamScansPerSecond() const {
    return scanInterval.count() > 0 ? 1.0 / duration<double>(scanInterval).count() : 0;
}

WatchTally::WatchTally(WatchClock::time_point start)
    : start_(start), window_{start, {}, {}, {}}, whole_{start, {}, {}, {}} {}

void WatchTally::addScan(const Scan& scan) {
    const double latencyNs =
        static_cast<double>(nanoseconds(scan.arrivalSteady - scan.measuredAtSteady).count());
    ClockEstimate clock;
    clock.offset = scan.measuredAtSteady.time_since_epoch() - scan.sensorTime.time_since_epoch();
    // The largest value stands for an unknown error, so errorBound stays empty.
    if (scan.measuredAtError != nanoseconds::max()) {
        clock.errorBound = scan.measuredAtError;
    }
    for (Stretch* stretch : {&window_, &whole_}) {
        stretch->latency.add(latencyNs);
        stretch->clock = clock;
    }
}

WatchFigures WatchTally::figuresOf(const Stretch& stretch, const LinkHealth& health,
                                   WatchClock::time_point now) const {
    WatchFigures figures;
    figures.span = now - stretch.begin;
    figures.endsAt = now - start_;
    figures.scans = health.scans - stretch.atBegin.scans;
    figures.lostScans = health.lostScans - stretch.atBegin.lostScans;
    figures.damagedReplies = health.damagedReplies - stretch.atBegin.damagedReplies;
    // Without this test a window with no damage would repeat the reason from an earlier one.
    if (figures.damagedReplies > 0) {
        figures.lastDamage = health.lastDamage;
    }
    figures.bytes = health.bytes - stretch.atBegin.bytes;
    figures.scanInterval = health.scanInterval;
    figures.latency = stretch.latency.latency();
    figures.clock = stretch.clock;
    if (figures.clock) {
        // The drift comes from the link's health, not from a scan, so it is filled in only here.
        figures.clock->driftPpm = health.clockDriftPpm;
    }
    return figures;
}

WatchFigures WatchTally::closeWindow(const LinkHealth& health, WatchClock::time_point now) {
    WatchFigures figures = figuresOf(window_, health, now);
    window_ = Stretch{now, health, {}, {}};
    return figures;
}

WatchFigures WatchTally::total(const LinkHealth& health, WatchClock::time_point now) const {
    return figuresOf(whole_, health, now);
}

}  // namespace qrk::info
