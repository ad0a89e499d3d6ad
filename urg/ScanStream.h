#pragma once

// The receiving end of a running MD stream: turns the scan replies that have
// arrived into the newest complete scan, drops damaged ones, and tells a
// stream that has stopped from one that is only slow.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <urg/Scan.h>

#include "Result.h"
#include "ScipLink.h"
#include "ParameterFields.h"

namespace qrk {

class ScanStream {
  public:
    // Scans come through `link` with `echo` as their echo line, one every
    // `replyInterval` (zero: every scan period of `geometry`); each holds one
    // range per step of `geometry`. Waits on the link's clock. `link` must
    // outlive the stream.
    ScanStream(ScipLink& link, const Geometry& geometry, std::string echo,
               std::chrono::microseconds replyInterval = std::chrono::microseconds::zero());

    // The newest complete scan that has not been handed out before; its
    // sensor time keeps counting past the 24-bit clock's wrap (see Scan).
    // Scans skipped for newer ones count for nothing in that.
    // Everything that has already arrived is read first, so older waiting
    // scans are skipped. Blocks until a scan is complete, or fails after
    // noScanTimeout() without one (NoScan, its detail naming the scans
    // dropped meanwhile and why; NoValidScan when bytes kept coming, none of
    // them a scan) or once the link is gone (LinkLost, detail the system's
    // error text or empty). A LinkLost failure returns no sooner than 150 ms
    // after the call began, so that retrying at once on a dead link costs
    // next to nothing.
    Result<Scan> capture();

    // The sensor the scans come from.
    const Geometry& geometry() const { return geometry_; }

    // How long capture() waits for a scan before it gives up: a few reply
    // intervals, never less than a floor for a busy host.
    std::chrono::milliseconds noScanTimeout() const { return noScanTimeout_; }

  private:
    // Scans dropped during one capture() call, and why the last one was.
    struct Drops {
        int count = 0;
        std::string lastCause;
    };

    // Looks at every complete block; keeps the newest good scan in `newest`
    // and counts the damaged ones in `drops`. True when a good one was found.
    bool takeArrivedScans(Scan& newest, long& rawTimestampMs, Drops& drops);
    // The failure of a call that began when the link had received
    // `bytesBefore` bytes, and got no scan within noScanTimeout().
    Failed noScan(std::size_t bytesBefore, const Drops& drops) const;
    // The time stamp to hand out for the sensor's `rawTimestampMs`; see Scan.
    long unwrap(long rawTimestampMs);

    ScipLink& link_;
    Geometry geometry_;
    scip::ScanData decoded_;  // room the stream's blocks are decoded into
    std::string echo_;
    std::chrono::milliseconds noScanTimeout_;
    // The sensor's clock is 24 bits wide; time stamps handed out keep counting
    // past its wrap. The raw stamp of the scan handed out last.
    long lastRawTimestampMs_ = 0;
    long wrapsCounted_ = 0;
};

}  // namespace qrk
