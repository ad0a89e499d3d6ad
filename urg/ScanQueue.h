// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scans a running stream has read and the caller has not yet taken, in
// the order they came, with what the reader saw besides (bytes, damaged
// replies, a lost link). Bounded: when full, the oldest scan goes. One reader
// fills it and one caller takes from it, in two threads or in one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <urg/Limits.h>
#include <urg/Scan.h>

namespace qrk {

class ScanQueue {
  public:
    // Scans kept for a caller who has fallen behind: 3.2 s of the fastest
    // sensor (40 scans a second), 12.8 s of a 10 Hz one. Each holds its
    // ranges (8 bytes a range) and its reply (3 characters a range, 66 bytes
    // a line of 64): 1.5 MB for 1081 steps, 3.1 MB for 2161.
    static constexpr std::size_t CAPACITY_SCANS = KEPT_SCANS;

    // What the reader has seen so far; the numbers only grow.
    struct Progress {
        std::size_t bytes = 0;                // every byte that came
        std::size_t scans = 0;                // complete scans queued (taken or not)
        std::size_t damaged = 0;              // replies of the stream dropped as damaged
        std::string lastDamage;               // why the last one was
        std::size_t readsTakenElsewhere = 0;  // by another program on the port
        std::size_t lostScans = 0;            // missing between the stamps of scans received
        std::size_t droppedForRoom = 0;       // queued, then dropped for a caller who fell behind
        double clockDriftPpm = 0;             // as the host-time estimate has fitted it
        bool linkLost = false;
        int errorNumber = 0;   // the system's, when the link was lost; 0 if none
        std::size_t news = 0;  // counts every change but bytes, for waitForNews()
    };

    ScanQueue();

    // Reader's side. Queues `scan`, taking its ranges' room and leaving it
    // the room of the slot it fills, so that a running stream allocates
    // nothing; with the scans of the stream missing before it and the
    // clock's drift as fitted with it.
    void push(Scan& scan, std::size_t lostScansBefore, double clockDriftPpm);
    void noteBytes(std::size_t bytes);
    void noteReadsTakenElsewhere(std::size_t reads);
    void noteDamaged(std::string cause);
    void markLinkLost(int errorNumber);

    // Caller's side. Moves the oldest scan, or the newest, into `into`,
    // trading room with it; `passedOver` says how many scans went unseen
    // before it since the last take: those the queue dropped for room, and
    // for the newest those queued before it. False when none is queued.
    bool takeOldest(Scan& into, std::size_t& passedOver);
    bool takeNewest(Scan& into, std::size_t& passedOver);
    Progress progress() const;
    // Waits until the reader has added a scan, a damaged reply, a read taken
    // elsewhere or a lost link since progress() said `seenNews`, or `until`
    // comes (bytes alone wake no one). For a reader in another thread only.
    void waitForNews(std::size_t seenNews, std::chrono::steady_clock::time_point until);

  private:
    Scan& slot(std::size_t fromOldest) { return slots_[(oldest_ + fromOldest) % slots_.size()]; }

    mutable std::mutex mutex_;
    std::condition_variable news_;
    std::vector<Scan> slots_;
    std::size_t oldest_ = 0;
    std::size_t queued_ = 0;
    std::size_t droppedSinceTake_ = 0;  // oldest scans dropped for room
    Progress progress_;
};

}  // namespace qrk
