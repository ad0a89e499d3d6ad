// SPDX-License-Identifier: Apache-2.0
#include "ScanQueue.h"

#include <utility>

namespace qrk {

namespace {

// Hands the scan over and keeps the room of the vector it replaces.
void trade(Scan& from, Scan& to) {
    std::swap(from.rangesMm, to.rangesMm);
    std::swap(from.reply, to.reply);
    to.sensorTime = from.sensorTime;
    to.arrivalSteady = from.arrivalSteady;
    to.arrivalSystem = from.arrivalSystem;
    to.measuredAt = from.measuredAt;
    to.measuredAtSteady = from.measuredAtSteady;
    to.measuredAtError = from.measuredAtError;
    to.lostBefore = from.lostBefore;
}

}  // namespace

ScanQueue::ScanQueue() : slots_(CAPACITY_SCANS) {}

void ScanQueue::push(Scan& scan, std::size_t lostScansBefore, double clockDriftPpm) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.lostScans += lostScansBefore;
        progress_.clockDriftPpm = clockDriftPpm;
        if (queued_ == slots_.size()) {
            oldest_ = (oldest_ + 1) % slots_.size();  // the caller fell behind
            --queued_;
            ++droppedSinceTake_;
            ++progress_.droppedForRoom;
        }
        trade(scan, slot(queued_));
        ++queued_;
        ++progress_.scans;
        ++progress_.news;
    }
    news_.notify_one();
}

void ScanQueue::noteBytes(std::size_t bytes) {
    // No news: bytes alone end no wait, and a reply comes in several reads,
    // each of which would wake the caller for nothing.
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.bytes += bytes;
}

void ScanQueue::noteReadsTakenElsewhere(std::size_t reads) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (progress_.readsTakenElsewhere == reads) {
            return;
        }
        progress_.readsTakenElsewhere = reads;
        ++progress_.news;
    }
    news_.notify_one();
}

void ScanQueue::noteDamaged(std::string cause) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++progress_.damaged;
        progress_.lastDamage = std::move(cause);
        ++progress_.news;
    }
    news_.notify_one();
}

void ScanQueue::markLinkLost(int errorNumber) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.linkLost = true;
        progress_.errorNumber = errorNumber;
        ++progress_.news;
    }
    news_.notify_one();
}

bool ScanQueue::takeOldest(Scan& into, std::size_t& passedOver) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ == 0) {
        return false;
    }
    passedOver = droppedSinceTake_;
    droppedSinceTake_ = 0;
    trade(slot(0), into);
    oldest_ = (oldest_ + 1) % slots_.size();
    --queued_;
    return true;
}

bool ScanQueue::takeNewest(Scan& into, std::size_t& passedOver) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ == 0) {
        return false;
    }
    passedOver = droppedSinceTake_ + queued_ - 1;
    droppedSinceTake_ = 0;
    trade(slot(queued_ - 1), into);
    oldest_ = (oldest_ + queued_) % slots_.size();
    queued_ = 0;
    return true;
}

ScanQueue::Progress ScanQueue::progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

void ScanQueue::waitForNews(std::size_t seenNews, std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    news_.wait_until(lock, until, [this, seenNews] { return progress_.news != seenNews; });
}

}  // namespace qrk
