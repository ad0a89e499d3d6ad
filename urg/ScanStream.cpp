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

// The stream's scan interval, or the sensor's period where a test's
// description leaves it out.
StreamDescription withInterval(StreamDescription description, const Geometry& geometry) {
    description.scanInterval = orIfZero(description.scanInterval, geometry.scanPeriod());
    return description;
}

}  // namespace

ScanStream::ScanStream(ScipLink& link, ByteStream& stream, const Geometry& geometry,
                       const StreamDescription& description, StreamPace pace, Reading reading)
    : link_(link),
      stream_(stream),
      noScanTimeout_(timeoutFor(
          orIfZero(pace.replyInterval, withInterval(description, geometry).scanInterval))),
      queue_(link.clock()),
      reader_(link, geometry, withInterval(description, geometry), pace.lineRateBps, queue_),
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

Failed ScanStream::noScan(const ScanQueue::Progress& before, const ScanQueue::Progress& now) const {
    if (now.readsTakenElsewhere > before.readsTakenElsewhere) {
        return failed(Failure::PortShared);
    }
    const std::string waited = std::to_string(noScanTimeout_.count()) + " ms";
    const std::uint64_t dropped = now.health.damagedReplies - before.health.damagedReplies;
    if (dropped > 0) {
        return failed(Failure::NoScan, waited + " (" + std::to_string(dropped) +
                                           " dropped, the last for: " + now.health.lastDamage +
                                           ")");
    }
    if (now.health.bytes > before.health.bytes) {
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
        if (newestOnly ? queue_.takeNewest(into) : queue_.takeOldest(into)) {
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
            // Asked of the port itself: a reading thread may not have noted
            // yet what the system said meanwhile.
            queue_.noteReadsTakenElsewhere(stream_.readsTakenElsewhere());
            return noScan(before, queue_.progress());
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
