#include "ScanStream.h"

#include <algorithm>
#include <cstring>

namespace qrk {

namespace {

using std::chrono::milliseconds;

constexpr int RANGE_CHARS = 3;  // MD sends three characters per range
// A stream that has sent nothing for this many reply intervals (scan
// periods, or on a slow line the time a scan takes to cross it) has stopped...
constexpr int REPLY_INTERVALS_BEFORE_GIVING_UP = 4;
// ...but waits shorter than this would take a busy host for a dead sensor.
constexpr milliseconds MIN_NO_SCAN_TIMEOUT(200);

milliseconds timeoutFor(std::chrono::microseconds replyInterval) {
    auto intervals = std::chrono::ceil<milliseconds>(replyInterval * REPLY_INTERVALS_BEFORE_GIVING_UP);
    return std::max(intervals, MIN_NO_SCAN_TIMEOUT);
}

}  // namespace

ScanStream::ScanStream(ScipLink& link, const SensorGeometry& geometry, std::string echo,
                       std::chrono::microseconds replyInterval)
    : link_(link),
      geometry_(geometry),
      echo_(std::move(echo)),
      noScanTimeout_(timeoutFor(replyInterval > std::chrono::microseconds::zero()
                                    ? replyInterval
                                    : geometry.scanPeriod())) {}

long ScanStream::unwrap(long timestampMs) {
    if (!haveTimestamp_) {
        haveTimestamp_ = true;
        unwrappedTimestampMs_ = timestampMs;
    } else {
        long stepMs = (timestampMs - lastRawTimestampMs_) % scip::TIMESTAMP_MODULO_MS;
        unwrappedTimestampMs_ += stepMs < 0 ? stepMs + scip::TIMESTAMP_MODULO_MS : stepMs;
    }
    lastRawTimestampMs_ = timestampMs;
    return unwrappedTimestampMs_;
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
                newest.timestampMs = unwrap(scan->timestampMs);
                found = true;
                continue;
            }
        }
        ++droppedThisCall_;
        lastDropCause_ = cause;
    }
    return found;
}

Failed ScanStream::noScan(std::size_t bytesBefore, Clock::TimePoint callStart) const {
    const std::string waited = std::to_string(noScanTimeout_.count()) + " ms";
    if (droppedThisCall_ > 0) {
        return fail(Failure::NoScan,
                    waited + " (" + std::to_string(droppedThisCall_) +
                        " dropped, the last for: " + lastDropCause_ + ")",
                    callStart);
    }
    if (link_.bytesReceived() > bytesBefore) {
        return fail(Failure::NoValidScan, waited, callStart);
    }
    return fail(Failure::NoScan, waited + " (the sensor stopped sending)", callStart);
}

Failed ScanStream::fail(Failure failure, std::string detail, Clock::TimePoint callStart) const {
    // Pacing, not waiting for data: a caller that retries at once on a dead
    // link must not spin.
    link_.clock().sleepUntil(callStart + geometry_.scanPeriod());
    return failed(failure, std::move(detail));
}

Result<Scan> ScanStream::capture() {
    Clock& clock = link_.clock();
    const Clock::TimePoint callStart = clock.now();
    const Deadline giveUp = Deadline::after(noScanTimeout_, clock);
    const std::size_t bytesBefore = link_.bytesReceived();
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
            return noScan(bytesBefore, callStart);
        }
        link_.receive(giveUp);
    }
    return newest;
}

}  // namespace qrk
