#include "ScanStream.h"

#include <algorithm>
#include <cstring>

namespace qrk {

namespace {

using std::chrono::milliseconds;

constexpr int RANGE_CHARS = 3;  // MD sends three characters per range
// A stream that has sent nothing for this many scan periods has stopped...
constexpr int SCAN_PERIODS_BEFORE_GIVING_UP = 4;
// ...but waits shorter than this would take a busy host for a dead sensor.
constexpr milliseconds MIN_NO_SCAN_TIMEOUT(200);
// Once the line has hung up nothing can come any more, so failures are this
// far apart whatever the scan period: a caller that redraws after each one
// costs next to nothing (about 7 frames a second), yet one that handles its
// keys between calls still answers a key within 0.2 s.
constexpr milliseconds DEAD_LINK_RETRY_PACE(150);

milliseconds timeoutFor(const SensorGeometry& geometry) {
    auto periods =
        std::chrono::ceil<milliseconds>(geometry.scanPeriod() * SCAN_PERIODS_BEFORE_GIVING_UP);
    return std::max(periods, MIN_NO_SCAN_TIMEOUT);
}

}  // namespace

ScanStream::ScanStream(ScipLink& link, const SensorGeometry& geometry, std::string echo)
    : link_(link),
      geometry_(geometry),
      echo_(std::move(echo)),
      noScanTimeout_(timeoutFor(geometry)) {}

long ScanStream::unwrap(long rawTimestampMs) {
    // A wrap steps back by nearly the whole range, a restart to near zero
    // from wherever the clock was: half the range tells them apart.
    if (lastRawTimestampMs_ - rawTimestampMs > scip::TIMESTAMP_MODULO_MS / 2) {
        ++wrapsCounted_;
    }
    lastRawTimestampMs_ = rawTimestampMs;
    return rawTimestampMs + wrapsCounted_ * scip::TIMESTAMP_MODULO_MS;
}

bool ScanStream::takeArrivedScans(Scan& newest) {
    bool found = false;
    while (std::optional<std::string> block = link_.nextBlock()) {
        std::optional<std::string_view> text = scip::replyWithEcho(*block, echo_);
        if (!text) {
            continue;  // line noise, or a late reply to an earlier command
        }
        scip::ParsedReply parsed = scip::parseReply(*text);
        std::string cause;
        if (!parsed.reply) {
            cause = scip::describe(parsed.error);
        } else if (scip::isOk(parsed.reply->status)) {
            continue;  // the stream's acknowledgement, repeated
        } else if (!scip::isScanData(parsed.reply->status)) {
            // Sensor trouble (21..98): such replies carry no data.
            cause = "the sensor reported status " + parsed.reply->status;
        } else {
            std::optional<scip::ScanData> scan =
                scip::decodeScanBody(parsed.reply->body, RANGE_CHARS);
            if (!scan) {
                cause = "malformed scan data";
            } else if (scan->values.size() != static_cast<std::size_t>(geometry_.stepCount())) {
                cause = std::to_string(scan->values.size()) + " readings instead of " +
                        std::to_string(geometry_.stepCount());
            } else {
                newest.rangesMm = std::move(scan->values);
                newest.timestampMs = scan->timestampMs;  // unwrapped once handed out
                found = true;
                continue;
            }
        }
        ++droppedThisCall_;
        lastDropCause_ = cause;
    }
    return found;
}

std::string ScanStream::noScanDetail(std::size_t noiseBytesBefore) const {
    std::string detail = std::to_string(noScanTimeout_.count()) + " ms (";
    const std::size_t noiseBytes = link_.noiseBytesDropped() - noiseBytesBefore;
    if (droppedThisCall_ > 0) {
        detail += std::to_string(droppedThisCall_) + " dropped, the last for: " + lastDropCause_;
    } else if (noiseBytes > 0) {
        detail +=
            "the sensor sent " + std::to_string(noiseBytes) + " bytes without a reply in them";
    } else {
        detail += "the sensor stopped sending";
    }
    return detail + ")";
}

Failed ScanStream::fail(Failure failure, std::string detail, Clock::TimePoint callStart) const {
    // Pacing, not waiting for data: a caller that retries at once on a dead
    // link must not spin.
    const Clock::Duration pace = failure == Failure::LinkLost
                                     ? Clock::Duration(DEAD_LINK_RETRY_PACE)
                                     : geometry_.scanPeriod();
    link_.clock().sleepUntil(callStart + pace);
    return failed(failure, std::move(detail));
}

Result<Scan> ScanStream::capture() {
    Clock& clock = link_.clock();
    const Clock::TimePoint callStart = clock.now();
    const Deadline giveUp = Deadline::after(noScanTimeout_, clock);
    const std::size_t noiseBytesBefore = link_.noiseBytesDropped();
    droppedThisCall_ = 0;
    Scan newest;
    // What has arrived already comes first, so that the newest of it wins.
    link_.receive(Deadline::now(clock));
    while (!takeArrivedScans(newest)) {
        if (link_.hungUp()) {
            int error = link_.errorNumber();
            return fail(Failure::LinkLost, error == 0 ? std::string() : std::strerror(error),
                        callStart);
        }
        if (giveUp.passed()) {
            return fail(Failure::NoScan, noScanDetail(noiseBytesBefore), callStart);
        }
        link_.receive(giveUp);
    }
    newest.timestampMs = unwrap(newest.timestampMs);
    return newest;
}

}  // namespace qrk
