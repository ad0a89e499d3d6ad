// SPDX-License-Identifier: Apache-2.0
#include "ScanQueue.h"

#include <utility>

namespace qrk {

// Keeps scans in a ring of fixed slots, guarded by one mutex, between a reader that fills it and a
// caller that empties it. Scans are swapped in and out of the slots, so their buffers circulate.
// Scans dropped or skipped are summed up until the next take, which adds them to the lostBefore of
// the scan it hands out. A news counter lets a waiting caller notice changes.
ScanQueue::ScanQueue(Clock& clock) : clock_(clock), slots_(CAPACITY_SCANS) {}

// Needs the mutex held and a scan queued. A scan that had 2 lost before it counts as 3.
void ScanQueue::passOverOldest() {
    passedOverSinceTake_ += slot(0).lostBefore + 1;
    oldest_ = (oldest_ + 1) % slots_.size();
    --queued_;
}

void ScanQueue::push(Scan& scan, double clockDriftPpm) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.health.lostScans += static_cast<std::uint64_t>(scan.lostBefore);
        progress_.health.clockDriftPpm = clockDriftPpm;
        // Room must be made first: in a full ring slot(queued_) wraps round to the oldest scan.
        if (queued_ == slots_.size()) {
            passOverOldest();  // the caller fell behind
            ++progress_.health.droppedForRoom;
        }
        // Whole, so that no field is left behind; the slot's room goes back.
        std::swap(scan, slot(queued_));
        ++queued_;
        ++progress_.health.scans;
        ++progress_.news;
    }
    clock_.notifyAll(news_);
}

void ScanQueue::noteBytes(std::size_t bytes) {
    // No news: bytes alone end no wait, and a reply comes in several reads,
    // each of which would wake the caller for nothing.
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.health.bytes += bytes;
}

void ScanQueue::noteReadsTakenElsewhere(std::size_t reads) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unchanged total is no news, so repeating it wakes no one.
        if (progress_.readsTakenElsewhere == reads) {
            return;
        }
        progress_.readsTakenElsewhere = reads;
        ++progress_.news;
    }
    clock_.notifyAll(news_);
}

void ScanQueue::noteDamaged(std::string cause) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++progress_.health.damagedReplies;
        progress_.health.lastDamage = std::move(cause);
        ++progress_.news;
    }
    clock_.notifyAll(news_);
}

void ScanQueue::markLinkLost(int errorNumber) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.linkLost = true;
        progress_.errorNumber = errorNumber;
        ++progress_.news;
    }
    clock_.notifyAll(news_);
}

// Needs the mutex held and a scan queued. If scans with 0 and 2 losses were passed over, 1 + 3 = 4
// is added to this one's own count.
void ScanQueue::handOutOldest(Scan& into) {
    std::swap(slot(0), into);
    into.lostBefore += passedOverSinceTake_;
    passedOverSinceTake_ = 0;
    oldest_ = (oldest_ + 1) % slots_.size();
    --queued_;
}

bool ScanQueue::takeOldest(Scan& into) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ == 0) {
        return false;
    }
    handOutOldest(into);
    return true;
}

bool ScanQueue::takeNewest(Scan& into) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ == 0) {
        return false;
    }
    while (queued_ > 1) {
        passOverOldest();
    }
    handOutOldest(into);
    return true;
}

ScanQueue::Progress ScanQueue::progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

void ScanQueue::waitForNews(std::size_t seenNews, Clock::TimePoint until) {
    std::unique_lock<std::mutex> lock(mutex_);
    // News that came after the caller's progress() call makes the counts differ, so it is not
    // slept through. The loop also covers spurious wakeups.
    while (progress_.news == seenNews && clock_.now() < until) {
        clock_.waitUntil(news_, lock, until);
    }
}

}  // namespace qrk
