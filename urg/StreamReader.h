// SPDX-License-Identifier: Apache-2.0
#pragma once

// Turns the blocks a running stream's link has received into scans: each
// decoded in place, checked against the geometry, its arrival stamped and the
// host time of its sensor stamp estimated, then queued with its sensor time
// as sent (24 bits); damaged replies are counted.

#include <chrono>
#include <string>

#include <urg/Geometry.h>
#include <urg/Scan.h>

#include "Clock.h"
#include "ScanQueue.h"
#include "ScipCodec.h"
#include "ScipLink.h"
#include "SensorClockEstimator.h"

namespace qrk {

class StreamReader {
  public:
    // `link` and `queue` must outlive the reader. The line carries bytes at
    // `lineRateBps` (0: as fast as they come).
    // Scans of the stream come `scanInterval` apart in the sensor's time.
    StreamReader(ScipLink& link, const Geometry& geometry, std::string echo, long lineRateBps,
                 std::chrono::microseconds scanInterval, ScanQueue& queue);

    // Takes every complete block the link holds. Their last bytes came at
    // `arrivalSteady` (on the link's clock) and `arrivalSystem`.
    void takeBlocks(Clock::TimePoint arrivalSteady,
                    std::chrono::system_clock::time_point arrivalSystem);

    const Geometry& geometry() const { return geometry_; }

  private:
    // The sensor time of `rawTimestampMs` counted on past the 24-bit clock's
    // wrap from scan to scan, for the estimate: a step back of more than
    // half the range is a wrap, any other a restart.
    long continuousStampMs(long rawTimestampMs);
    // What the queue is told with a scan.
    struct Gap {
        std::size_t lostScans = 0;  // of the stream, between the last one received and it
        double clockDriftPpm = 0;
    };
    // Estimates `scan`'s host time.
    Gap estimateHostTime(Scan& scan, std::size_t replyBytes);

    ScipLink& link_;
    Geometry geometry_;
    std::string echo_;
    long lineRateBps_;
    std::chrono::microseconds scanInterval_;
    ScanQueue& queue_;
    SensorClockEstimator clockEstimate_;
    bool stamped_ = false;
    long lastRawTimestampMs_ = 0;
    long wrapsCounted_ = 0;
    long lastContinuousStampMs_ = 0;
    scip::ScanData decoded_;  // room the blocks are decoded into
    Scan staging_;            // room a scan is put together in
};

}  // namespace qrk
