#pragma once

// Turns the blocks a running stream's link has received into scans: each
// decoded in place, checked against the geometry and its arrival stamped,
// then queued with its sensor time as sent (24 bits); damaged replies are
// counted.

#include <chrono>
#include <string>

#include <urg/Geometry.h>
#include <urg/Scan.h>

#include "Clock.h"
#include "ScanQueue.h"
#include "ScipCodec.h"
#include "ScipLink.h"

namespace qrk {

class StreamReader {
  public:
    // `link` and `queue` must outlive the reader.
    StreamReader(ScipLink& link, const Geometry& geometry, std::string echo, ScanQueue& queue);

    // Takes every complete block the link holds. Their last bytes came at
    // `arrivalSteady` (on the link's clock) and `arrivalSystem`.
    void takeBlocks(Clock::TimePoint arrivalSteady,
                    std::chrono::system_clock::time_point arrivalSystem);

    const Geometry& geometry() const { return geometry_; }

  private:
    ScipLink& link_;
    Geometry geometry_;
    std::string echo_;
    ScanQueue& queue_;
    scip::ScanData decoded_;  // room the blocks are decoded into
    Scan staging_;            // room a scan is put together in
};

}  // namespace qrk
