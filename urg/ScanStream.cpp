#include "ScanStream.h"

#include <algorithm>
#include <cstring>

#include "StreamBlockDecoder.h"

namespace qrk {

namespace {

using std::chrono::milliseconds;

// A stream that has sent nothing for this many reply intervals (scan
// periods, or on a slow line the time a scan takes to cross it) has stopped...
constexpr int REPLY_INTERVALS_BEFORE_GIVING_UP = 4;
// ...but waits shorter than this would take a busy host for a dead sensor.
constexpr milliseconds MIN_NO_SCAN_TIMEOUT(200);
// Once the line has hung up nothing can come any more, so failures are this
// far apart whatever the scan period: a caller that redraws after each one
// costs next to nothing (about 7 frames a second), yet one that handles its
// keys between calls still answers a key within 0.2 s.
constexpr milliseconds DEAD_LINK_RETRY_PACE(150);

milliseconds timeoutFor(std::chrono::microseconds replyInterval) {
    auto intervals =
        std::chrono::ceil<milliseconds>(replyInterval * REPLY_INTERVALS_BEFORE_GIVING_UP);
    return std::max(intervals, MIN_NO_SCAN_TIMEOUT);
}

}  // namespace

ScanStream::ScanStream(ScipLink& link, const Geometry& geometry, std::string echo,
                       std::chrono::microseconds replyInterval)
    : link_(link),
      geometry_(geometry),
      echo_(std::move(echo)),
      noScanTimeout_(timeoutFor(replyInterval > std::chrono::microseconds::zero()
                                    ? replyInterval
                                    : geometry.scanPeriod())) {}

long ScanStream::unwrap(long rawTimestampMs) {
    // A wrap steps back by nearly the whole range, a restart to near zero
    // from wherever the clock was: half the range tells them apart.
    if (lastRawTimestampMs_ - rawTimestampMs > scip::TIMESTAMP_MODULO_MS / 2) {
        ++wrapsCounted_;
    }
    lastRawTimestampMs_ = rawTimestampMs;
    return rawTimestampMs + wrapsCounted_ * scip::TIMESTAMP_MODULO_MS;
}

bool ScanStream::takeArrivedScans(Scan& newest, long& rawTimestampMs, Drops& drops) {
    bool found = false;
    while (std::optional<std::string_view> block = link_.nextBlock()) {
        const scip::StreamBlock decoded =
            scip::decodeStreamBlock(*block, echo_, scip::RANGE_CHARS, decoded_);
        std::string cause;
        switch (decoded.kind) {
            case scip::StreamBlockKind::OtherReply:       // line noise, or a late reply
            case scip::StreamBlockKind::Acknowledgement:  // the stream's, repeated
                continue;
            case scip::StreamBlockKind::Damaged:
                cause = scip::describe(decoded.error);
                break;
            case scip::StreamBlockKind::SensorStatus:
                // Sensor trouble (21..98): such replies carry no data.
                cause = "the sensor reported status " + std::string(decoded.status);
                break;
            case scip::StreamBlockKind::MalformedData:
                cause = "malformed scan data";
                break;
            case scip::StreamBlockKind::Scan:
                if (decoded_.values.size() == static_cast<std::size_t>(geometry_.stepCount())) {
                    // The buffers trade places, so that decoding allocates nothing.
                    newest.rangesMm.swap(decoded_.values);
                    rawTimestampMs = decoded_.timestampMs;  // unwrapped once handed out
                    found = true;
                    continue;
                }
                cause = std::to_string(decoded_.values.size()) + " readings instead of " +
                        std::to_string(geometry_.stepCount());
                break;
        }
        ++drops.count;
        drops.lastCause = cause;
    }
    return found;
}

Failed ScanStream::noScan(std::size_t bytesBefore, const Drops& drops) const {
    const std::string waited = std::to_string(noScanTimeout_.count()) + " ms";
    if (drops.count > 0) {
        return failed(Failure::NoScan, waited + " (" + std::to_string(drops.count) +
                                           " dropped, the last for: " + drops.lastCause + ")");
    }
    if (link_.bytesReceived() > bytesBefore) {
        return failed(Failure::NoValidScan, waited);
    }
    return failed(Failure::NoScan, waited + " (the sensor stopped sending)");
}

Result<Scan> ScanStream::capture() {
    Clock& clock = link_.clock();
    const Clock::TimePoint callStart = clock.now();
    const Deadline giveUp = Deadline::after(noScanTimeout_, clock);
    const std::size_t bytesBefore = link_.bytesReceived();
    Drops drops;
    Scan newest;
    long rawTimestampMs = 0;
    // What has arrived already comes first, so that the newest of it wins.
    link_.receive(Deadline::now(clock));
    while (!takeArrivedScans(newest, rawTimestampMs, drops)) {
        if (link_.hungUp()) {
            // Pacing, not waiting for data: a caller that retries at once on
            // a dead link must not spin.
            clock.sleepUntil(callStart + DEAD_LINK_RETRY_PACE);
            const int error = link_.errorNumber();
            return failed(Failure::LinkLost, error == 0 ? std::string() : std::strerror(error));
        }
        if (giveUp.passed()) {
            return noScan(bytesBefore, drops);
        }
        link_.receive(giveUp);
    }
    newest.sensorTime = std::chrono::milliseconds(unwrap(rawTimestampMs));
    return newest;
}

}  // namespace qrk
