// SPDX-License-Identifier: Apache-2.0
#pragma once

// The figures of `urg-info --watch`: what the stream brought over one second
// (a window) and over the whole watch, from the library's counts of the link
// (LinkHealth) and the scans handed out. Pure: time comes in as arguments.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <urg/LinkHealth.h>
#include <urg/Scan.h>

namespace qrk::info {

using WatchClock = std::chrono::steady_clock;

// How long scans took from the start of their turn (step 0, the sensor's
// stamp, on the host's clock as the library estimates it) to the arrival of
// their last byte: one turn, the time on the line and the delays on the way.
struct Latency {
    double meanMs = 0;
    double maxMs = 0;
    // The standard deviation: how unevenly the scans arrive against the
    // sensor's own clock.
    double jitterMs = 0;
};

// The library's estimate of the sensor's clock, as of a scan.
struct ClockEstimate {
    // host time = sensor time + offset, on this computer's monotonic clock
    // (CLOCK_MONOTONIC): the host's time at which the sensor's clock, as the
    // stream counts it on past its wraps, read 0.
    std::chrono::nanoseconds offset{0};
    double driftPpm = 0;  // positive: the sensor's clock runs fast; 0 until fitted
    // The scan's start lies within this of the estimate for 99 % of scans;
    // nothing while unknown.
    std::optional<std::chrono::nanoseconds> errorBound;
};

struct WatchFigures {
    WatchClock::duration span{};    // the time the figures cover
    WatchClock::duration endsAt{};  // since the stream started
    std::uint64_t scans = 0;        // received whole
    std::uint64_t lostScans = 0;    // missing from the stamps, damaged ones among them
    std::uint64_t damagedReplies = 0;
    std::string lastDamage;  // why the last damaged reply was; empty when none was
    std::uint64_t bytes = 0;
    // The sensor's time from one scan of the stream to the next.
    std::chrono::microseconds scanInterval{0};
    std::optional<Latency> latency;      // nothing when no scan was handed out
    std::optional<ClockEstimate> clock;  // as of the newest scan handed out

    // Per second of `span`; 0 for an empty span.
    double scansPerSecond() const;
    double bytesPerSecond() const;
    // The rate the stream brings when nothing is lost; 0 when unknown.
    double streamScansPerSecond() const;
    // Nothing lost, nothing damaged.
    bool well() const { return lostScans == 0 && damagedReplies == 0; }
};

class WatchTally {
  public:
    // A watch of a stream that started at `start`.
    explicit WatchTally(WatchClock::time_point start);

    // A scan the library handed out.
    void addScan(const Scan& scan);

    // The figures from the end of the last window (at first the start) to
    // `now`, with `health` as the library tells it at `now`; the next window
    // begins there.
    WatchFigures closeWindow(const LinkHealth& health, WatchClock::time_point now);

    // The figures of the whole watch, from the start to `now`.
    WatchFigures total(const LinkHealth& health, WatchClock::time_point now) const;

  private:
    // Mean, maximum and spread of latencies, one at a time (Welford's
    // running variance: no list kept, no loss of precision).
    class Spread {
      public:
        void add(double latencyNs);
        std::optional<Latency> latency() const;

      private:
        std::uint64_t count_ = 0;
        double meanNs_ = 0;
        double sumOfSquaresNs_ = 0;
        double maxNs_ = 0;
    };
    // One stretch of the watch: where it began and what it has seen.
    struct Stretch {
        WatchClock::time_point begin;
        LinkHealth atBegin;
        Spread latency;
        std::optional<ClockEstimate> clock;
    };

    WatchFigures figuresOf(const Stretch& stretch, const LinkHealth& health,
                           WatchClock::time_point now) const;

    WatchClock::time_point start_;
    Stretch window_;
    Stretch whole_;
};

}  // namespace qrk::info
