// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scans a running stream has read and the caller has not yet taken, in
// the order they came, with what the reader saw besides (bytes, damaged
// replies, a lost link). Bounded: when full, the oldest scan goes. One reader
// fills it and one caller takes from it, in two threads or in one; a scan
// moves through it whole, every field of it.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <urg/Limits.h>
#include <urg/LinkHealth.h>
#include <urg/Scan.h>

#include "Clock.h"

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
        // Bytes, scans, lost, damaged and dropped ones, the clock's drift;
        // all but the scan interval, which is the stream's.
        LinkHealth health;
        std::size_t readsTakenElsewhere = 0;  // by another program on the port
        bool linkLost = false;
        int errorNumber = 0;   // the system's, when the link was lost; 0 if none
        std::size_t news = 0;  // counts every change but bytes, for waitForNews()
    };

    // Waits, in waitForNews(), on `clock`, which must outlive the queue.
    explicit ScanQueue(Clock& clock);

    // Reader's side. Queues `scan`, whose lostBefore holds the scans the line
    // lost right before it, taking it whole and leaving it the room of the
    // slot it fills, so that a running stream allocates nothing; with the
    // clock's drift as fitted with it.
    void push(Scan& scan, double clockDriftPpm);
    void noteBytes(std::size_t bytes);
    void noteReadsTakenElsewhere(std::size_t reads);
    void noteDamaged(std::string cause);
    void markLinkLost(int errorNumber);

    // Caller's side. Moves the oldest scan, or the newest, into `into`,
    // trading room with it. Its lostBefore adds the scans that went unseen
    // before it since the last take, with those their own line lost: the
    // ones the queue dropped for room, and for the newest those queued
    // before it. False when none is queued.
    bool takeOldest(Scan& into);
    bool takeNewest(Scan& into);
    Progress progress() const;
    // Waits until the reader has added a scan, a damaged reply, a read taken
    // elsewhere or a lost link since progress() said `seenNews`, or `until`
    // comes on the queue's clock (bytes alone wake no one). For a reader in
    // another thread only.
    void waitForNews(std::size_t seenNews, Clock::TimePoint until);

  private:
    Scan& slot(std::size_t fromOldest) { return slots_[(oldest_ + fromOldest) % slots_.size()]; }
    // Counts the oldest scan as passed over and lets it go.
    void passOverOldest();
    // Moves the oldest scan into `into`, with what went unseen before it.
    void handOutOldest(Scan& into);

    Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable news_;
    std::vector<Scan> slots_;
    std::size_t oldest_ = 0;
    std::size_t queued_ = 0;
    long passedOverSinceTake_ = 0;  // scans gone unseen, with the line's losses before them
    Progress progress_;
};

}  // namespace qrk
