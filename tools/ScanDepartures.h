// SPDX-License-Identifier: Apache-2.0
#pragma once

// A stream's scans between the end of their turn and their departure, when
// their reply is queued for the line (--send-jitter): each waits a random
// time drawn uniformly from [0, the jitter], from the seed and the scan's
// number alone, so that a run can be repeated. A scan never leaves before
// the one ahead of it, so the replies keep their order and each still leaves
// within the jitter of its turn's end.
//
// Pure: time comes in as arguments.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "TruthLog.h"

namespace qrk::sim {

class ScanDepartures {
  public:
    using Clock = std::chrono::steady_clock;

    // The longest --send-jitter: ten seconds of scans wait at most (400 of
    // the fastest model's), so a mistyped value cannot fill the memory.
    static constexpr std::chrono::milliseconds LARGEST_JITTER{10000};

    // A scan's reply and what the truth log says of it.
    struct Scan {
        std::string reply;
        ScanStamp stamp;
    };

    // `jitter`: the longest delay (zero: every scan leaves as its turn ends),
    // to the microsecond; `seed`: --seed.
    ScanDepartures(std::chrono::microseconds jitter, std::uint64_t seed)
        : jitter_(jitter), seed_(seed) {}

    // The delay drawn for scan `scanIndex`, 0 to the jitter.
    std::chrono::microseconds delayOf(long scanIndex) const;

    // Holds scan `scanIndex`, whose turn ended at `turnEnd`, until it is due.
    void hold(long scanIndex, Scan scan, Clock::time_point turnEnd);

    // The scans due by `now`, in the order they were held.
    std::vector<Scan> takeDue(Clock::time_point now);

    // When the next held scan is due; nothing when none waits.
    std::optional<Clock::time_point> nextDue() const;

    // Drops every scan still held (the stream has ended, or its client gone).
    void clear() { held_.clear(); }

  private:
    struct Held {
        Scan scan;
        Clock::time_point due;
    };

    std::chrono::microseconds jitter_;
    std::uint64_t seed_;
    std::deque<Held> held_;
    std::optional<Clock::time_point> lastDue_;  // the latest scan's departure
};

}  // namespace qrk::sim
