#pragma once

// The receiving end of a running MD stream: turns the scan replies that have
// arrived into the newest complete scan, drops damaged ones, and tells a
// stream that has stopped from one that is only slow.

#include <chrono>
#include <string>
#include <vector>

#include "ErrorText.h"
#include "ScipLink.h"
#include "SensorGeometry.h"

namespace qrk {

struct CaptureOutcome {
    int count = 0;  // readings delivered, or negative on failure
    Failure failure = Failure::NoScan;
    std::string detail;  // for the failure text
};

class ScanStream {
  public:
    // Scans come through `link` with `echo` as their echo line; each holds
    // one range per step of `geometry`. `link` must outlive the stream.
    ScanStream(ScipLink& link, const SensorGeometry& geometry, std::string echo);

    // Replaces `rangesMm` with the newest complete scan that has not been
    // handed out before, and stores its time stamp through `timestampMs`
    // unless that is null. Everything that has already arrived is read first,
    // so older waiting scans are skipped. Blocks until a scan is complete, or
    // fails (negative count) after noScanTimeout() without one or once the
    // link is gone; a failure never returns sooner than one scan period after
    // the call began.
    CaptureOutcome capture(std::vector<long>& rangesMm, long* timestampMs);

    // The sensor the scans come from.
    const SensorGeometry& geometry() const { return geometry_; }

    // How long capture() waits for a scan before it gives up.
    std::chrono::milliseconds noScanTimeout() const { return noScanTimeout_; }

  private:
    // Looks at every complete block; keeps the newest good scan in `newest`.
    // True when one was found.
    bool takeArrivedScans(std::vector<long>& newest, long& newestTimestampMs);
    CaptureOutcome fail(Failure failure, std::string detail,
                        Deadline::Clock::time_point callStart) const;
    long unwrap(long timestampMs);

    ScipLink& link_;
    SensorGeometry geometry_;
    std::string echo_;
    std::chrono::milliseconds noScanTimeout_;
    // Scans dropped during the current call, and why the last one was.
    int droppedThisCall_ = 0;
    std::string lastDropCause_;
    // The sensor's clock is 24 bits wide; time stamps handed out keep counting
    // past its wrap.
    bool haveTimestamp_ = false;
    long lastRawTimestampMs_ = 0;
    long unwrappedTimestampMs_ = 0;
};

}  // namespace qrk
