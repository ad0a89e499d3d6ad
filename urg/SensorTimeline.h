// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one place where a stream's 24-bit time stamps are read as a time line:
// each stamp counted on past the clock's wrap, and the gap to the scan before
// read as scans lost, or as no loss at all where the gap cannot be one (the
// sensor's clock restarted, or the stamp jumped ahead by far more than the
// host's time allows).

#include <chrono>

#include <urg/Scan.h>

#include "Clock.h"

namespace qrk {

class SensorTimeline {
  public:
    // Scans of the stream come `scanInterval` (positive) apart in the
    // sensor's time.
    explicit SensorTimeline(std::chrono::microseconds scanInterval);

    // Where one scan stands on the line.
    struct Place {
        SensorClock::time_point time;  // the stamp, wraps counted
        long lostBefore = 0;           // scans of the stream missing right before it
        // False for the first scan, after a restart and after a jump: the
        // gap to the scan before says nothing.
        bool continues = false;
    };

    // Places the scan stamped `rawStampMs` (0 to 2^24 - 1) whose last byte
    // came at `arrival`, after every scan placed before. A step back of more
    // than half the clock's range is a wrap, any other a restart; a gap
    // longer than the host's time since the scan before, plus the most two
    // arrivals may bunch up (SensorClockEstimator::MAX_STAMP_LEAD), is a
    // jump, and a wrap that would make one is a restart.
    Place place(long rawStampMs, Clock::TimePoint arrival);

  private:
    SensorClock::time_point timeOf(long rawStampMs) const;
    void remember(long rawStampMs, SensorClock::time_point time, Clock::TimePoint arrival);

    std::chrono::microseconds scanInterval_;
    bool placed_ = false;
    long lastRawStampMs_ = 0;  // of the scan placed last
    long wrapsCounted_ = 0;
    SensorClock::time_point lastTime_{};
    Clock::TimePoint lastArrival_{};
};

}  // namespace qrk
