// SPDX-License-Identifier: Apache-2.0
#pragma once

// Turns the blocks a running stream's link has received into finished scans:
// each decoded in place as the stream's description says, checked, its
// arrival stamped, its place on the sensor's time line (SensorTimeline) and
// its host time estimated, then queued; damaged replies are counted.

#include <chrono>
#include <string>

#include <urg/Geometry.h>
#include <urg/Scan.h>
#include <urg/StreamDescription.h>

#include "Clock.h"
#include "ScanQueue.h"
#include "ScipCodec.h"
#include "ScipLink.h"
#include "SensorClockEstimator.h"
#include "SensorTimeline.h"

static_assert(qrk::Scan::MAX_ECHOES == qrk::scip::MAX_ECHOES, "one slot a value for each echo");

namespace qrk {

class StreamReader {
  public:
    // `link` and `queue` must outlive the reader. The stream is `stream`, on
    // a sensor of `geometry`; the line carries bytes at `lineRateBps` (0: as
    // fast as they come).
    StreamReader(ScipLink& link, const Geometry& geometry, const StreamDescription& stream,
                 long lineRateBps, ScanQueue& queue);

    // Takes every complete block the link holds. Their last bytes came at
    // `arrivalSteady` (on the link's clock) and `arrivalSystem`.
    void takeBlocks(Clock::TimePoint arrivalSteady,
                    std::chrono::system_clock::time_point arrivalSystem);

    const Geometry& geometry() const { return geometry_; }
    const StreamDescription& stream() const { return stream_; }

  private:
    // Finishes the scan in staging_: its sensor time, its line's share of
    // lostBefore and its host time. Returns the clock's drift as fitted.
    double finish(std::size_t replyBytes);

    ScipLink& link_;
    Geometry geometry_;
    StreamDescription stream_;
    long lineRateBps_;
    ScanQueue& queue_;
    scip::StepValues stepValues_;
    SensorTimeline timeline_;
    SensorClockEstimator clockEstimate_;
    scip::ScanData decoded_;  // room the blocks are decoded into
    Scan staging_;            // room a scan is put together in
};

}  // namespace qrk
