// SPDX-License-Identifier: Apache-2.0
#include "ScanStream.h"

#include <algorithm>
#include <cstring>

#include <urg/Limits.h>

namespace qrk {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The reading thread's longest single wait; stopReading() interrupts it.
constexpr milliseconds THREAD_READ_SLICE(1000);

milliseconds timeoutFor(microseconds replyInterval) {
    auto intervals = std::chrono::ceil<milliseconds>(replyInterval * NO_SCAN_INTERVALS);
    return std::max(intervals, MIN_NO_SCAN_WAIT);
}

microseconds orIfZero(microseconds interval, microseconds fallback) {
    return interval > microseconds::zero() ? interval : fallback;
}

}  // namespace

ScanStream::ScanStream(ScipLink& link, ByteStream& stream, const Geometry& geometry,
                       std::string echo, StreamPace pace, Reading reading)
    : link_(link),
      stream_(stream),
      scanInterval_(orIfZero(pace.scanInterval, geometry.scanPeriod())),
      noScanTimeout_(timeoutFor(orIfZero(pace.replyInterval, scanInterval_))),
      reader_(link, geometry, std::move(echo), pace.lineRateBps, scanInterval_, queue_),
      reading_(reading) {
    // Scans may have come with the stream's acknowledgement, and the link
    // may have gone with them.
    reader_.takeBlocks(link_.clock().now(), link_.clock().systemNow());
    if (link_.hungUp()) {
        queue_.markLinkLost(link_.errorNumber());
    }
    if (reading_ == Reading::OwnThread) {
        thread_ = std::thread([this] { readInThread(); });
    }
}

ScanStream::~ScanStream() {
    stopReading();
}

void ScanStream::stopReading() {
    if (thread_.joinable()) {
        stopping_ = true;
        stream_.interruptRead();
        thread_.join();
        stream_.clearInterrupt();
    }
}

std::size_t ScanStream::pump(Deadline deadline) {
    const std::size_t bytesBefore = link_.bytesReceived();
    link_.receive(deadline);
    const std::size_t came = link_.bytesReceived() - bytesBefore;
    if (came > 0) {
        queue_.noteBytes(came);
    }
    queue_.noteReadsTakenElsewhere(stream_.readsTakenElsewhere());
    reader_.takeBlocks(link_.clock().now(), link_.clock().systemNow());
    if (link_.hungUp()) {
        // Let go of the port at once, so that the system can give its name
        // to the sensor when it is plugged in again.
        stream_.close();
        queue_.markLinkLost(link_.errorNumber());
    }
    return came;
}

void ScanStream::readInThread() {
    while (!stopping_ && !link_.hungUp()) {
        pump(Deadline::after(THREAD_READ_SLICE, link_.clock()));
    }
}

bool ScanStream::linkLost() const {
    return queue_.progress().linkLost;
}

std::chrono::milliseconds ScanStream::unwrap(long rawTimestampMs) {
    // A wrap steps back by nearly the whole range, a restart to near zero
    // from wherever the clock was: half the range tells them apart.
    if (handedOut_ && lastRawTimestampMs_ - rawTimestampMs > scip::TIMESTAMP_MODULO_MS / 2) {
        ++wrapsCounted_;
    }
    lastRawTimestampMs_ = rawTimestampMs;
    return milliseconds(rawTimestampMs + wrapsCounted_ * scip::TIMESTAMP_MODULO_MS);
}

long ScanStream::lostBefore(const Scan& scan, std::size_t passedOver) const {
    if (!handedOut_ || scan.sensorTime <= lastHandedOut_) {
        // The first, or the clock restarted: no gap to read, only what the
        // queue knows it passed over.
        return static_cast<long>(passedOver);
    }
    const microseconds gap = scan.sensorTime - lastHandedOut_;
    const long intervals = static_cast<long>((gap + scanInterval_ / 2) / scanInterval_);
    return std::max(intervals - 1, 0L);
}

Failed ScanStream::noScan(const ScanQueue::Progress& before, const ScanQueue::Progress& now) const {
    if (now.readsTakenElsewhere > before.readsTakenElsewhere) {
        return failed(Failure::PortShared);
    }
    const std::string waited = std::to_string(noScanTimeout_.count()) + " ms";
    const std::size_t dropped = now.damaged - before.damaged;
    if (dropped > 0) {
        return failed(Failure::NoScan, waited + " (" + std::to_string(dropped) +
                                           " dropped, the last for: " + now.lastDamage + ")");
    }
    if (now.bytes > before.bytes) {
        return failed(Failure::NoValidScan, waited);
    }
    return failed(Failure::NoScan, waited + " (the sensor stopped sending)");
}

Result<bool> ScanStream::take(Scan& into, bool newestOnly, std::optional<Clock::Duration> slice) {
    Clock& clock = link_.clock();
    // A wait cut into slices goes on where the last slice left it.
    if (!slice || !slicedWait_) {
        slicedWait_ = SlicedWait{clock.now(), queue_.progress()};
    }
    const Clock::TimePoint callStart = slicedWait_->start;
    const ScanQueue::Progress before = slicedWait_->before;
    const Deadline giveUp = Deadline::after(callStart + noScanTimeout_ - clock.now(), clock);
    const Deadline sliceEnd = slice ? giveUp.atMost(*slice) : giveUp;
    if (reading_ == Reading::InCalls) {
        // What has arrived already comes first, all of it, as a thread would
        // have read it meanwhile: the newest of it wins, and a backlog longer
        // than the queue costs its oldest scans.
        while (!link_.hungUp() && pump(Deadline::now(clock)) > 0 && !giveUp.passed()) {
        }
    }
    for (;;) {
        const ScanQueue::Progress now = queue_.progress();
        std::size_t passedOver = 0;
        if (newestOnly ? queue_.takeNewest(into, passedOver)
                       : queue_.takeOldest(into, passedOver)) {
            into.sensorTime = unwrap(static_cast<long>(into.sensorTime.count()));
            into.lostBefore = lostBefore(into, passedOver);
            handedOut_ = true;
            lastHandedOut_ = into.sensorTime;
            slicedWait_.reset();
            return true;
        }
        if (now.linkLost) {
            // Pacing, not waiting for data: a caller that retries at once on
            // a dead link must not spin.
            // Nothing can come any more: failures this far apart cost a
            // caller that redraws after each next to nothing (about 7 frames
            // a second), yet one that handles its keys between calls still
            // answers a key within 0.2 s.
            clock.sleepUntil(callStart + LOST_LINK_PACE);
            slicedWait_.reset();
            return failed(Failure::LinkLost,
                          now.errorNumber == 0 ? std::string() : std::strerror(now.errorNumber));
        }
        if (giveUp.passed()) {
            slicedWait_.reset();
            return noScan(before, now);
        }
        if (sliceEnd.passed()) {
            return false;  // not yet; the next slice goes on
        }
        if (reading_ == Reading::InCalls) {
            pump(sliceEnd);
        } else {
            queue_.waitForNews(now.news, sliceEnd.timePoint());
        }
    }
}

Result<Done> ScanStream::next(Scan& into) {
    Result<bool> taken = take(into, false, std::nullopt);
    return taken.ok() ? Result<Done>(Done{}) : Result<Done>(taken.why());
}

Result<Done> ScanStream::newest(Scan& into) {
    Result<bool> taken = take(into, true, std::nullopt);
    return taken.ok() ? Result<Done>(Done{}) : Result<Done>(taken.why());
}

Result<bool> ScanStream::nextWithin(Scan& into, Clock::Duration slice) {
    return take(into, false, slice);
}

Result<bool> ScanStream::newestWithin(Scan& into, Clock::Duration slice) {
    return take(into, true, slice);
}

Result<Scan> ScanStream::capture() {
    Scan scan;
    Result<Done> taken = newest(scan);
    if (!taken.ok()) {
        return taken.why();
    }
    return scan;
}

}  // namespace qrk
