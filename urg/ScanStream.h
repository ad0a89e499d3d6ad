// SPDX-License-Identifier: Apache-2.0
#pragma once

// The receiving end of a running scan stream: reads the scan replies as they
// come (in a thread of its own, or within each call), drops damaged ones,
// stamps each scan with its arrival and queues it; hands out every scan in
// order, or the newest, and tells a stream that has stopped from one that is
// only slow.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include <urg/Geometry.h>
#include <urg/Scan.h>
#include <urg/StreamDescription.h>

#include "ByteStream.h"
#include "Result.h"
#include "ScanQueue.h"
#include "ScipLink.h"
#include "StreamReader.h"

namespace qrk {

// How the line carries a stream's replies (what the sensor sends is the
// stream's description).
struct StreamPace {
    // The host's time from one reply to the next: the stream's scan
    // interval, or the time a reply takes to cross a line too slow for it.
    // Zero: the scan interval.
    std::chrono::microseconds replyInterval{0};
    // The rate the line carries bytes at, in bit/s; 0 where they come as
    // fast as they are sent (USB, network).
    long lineRateBps = 0;
};

class ScanStream {
  public:
    // Who reads the stream's bytes: a thread of the stream's own, from its
    // construction to stopReading(), or the caller within each call. Either
    // waits on the link's clock, the steady one or a test's.
    enum class Reading { OwnThread, InCalls };

    // Scans of `description`, from a sensor of `geometry`, come through
    // `link` (on `stream`) at `pace`. `link` and `stream` must outlive the
    // scan stream; while a thread reads, nothing else may use the link.
    ScanStream(ScipLink& link, ByteStream& stream, const Geometry& geometry,
               const StreamDescription& description, StreamPace pace, Reading reading);
    ~ScanStream();  // as stopReading()
    ScanStream(const ScanStream&) = delete;
    ScanStream& operator=(const ScanStream&) = delete;

    // The oldest scan not handed out yet, into `into` (its vector's room is
    // reused). Blocks until one is there, or fails after noScanTimeout()
    // without one (NoScan, its detail naming the replies dropped meanwhile and
    // why; NoValidScan when bytes kept coming, none of them a scan; PortShared
    // when another program on the port took bytes meanwhile) or once
    // the link is gone and every scan that came before is handed out
    // (LinkLost, detail the system's error text or empty). A LinkLost failure
    // returns no sooner than 150 ms after the call began, so that retrying at
    // once on a dead link costs next to nothing.
    Result<Done> next(Scan& into);
    // As next(), but the newest scan: those that came before it are skipped
    // (and count in its lostBefore). Everything that has already arrived is
    // read first.
    Result<Done> newest(Scan& into);
    // newest() into a scan of its own.
    Result<Scan> capture();

    // As next() and newest(), but waiting at most `slice`: false when it
    // passed with no scan and the stream is not yet due to be given up; the
    // give-up time, and what counts as having come meanwhile, run on from
    // the first of such calls in a row, so that a caller can wake between
    // slices (to look for a signal) without changing when the stream fails.
    Result<bool> nextWithin(Scan& into, Clock::Duration slice);
    Result<bool> newestWithin(Scan& into, Clock::Duration slice);

    // Ends the reading thread (at once: a read it waits in is interrupted);
    // the link is the caller's again. Does nothing when the caller reads.
    void stopReading();

    // True once the link has gone (unplugged, closed).
    bool linkLost() const;
    // What the reader has seen since the stream started; safe while it reads.
    ScanQueue::Progress progress() const { return queue_.progress(); }

    const Geometry& geometry() const { return reader_.geometry(); }
    const StreamDescription& description() const { return reader_.stream(); }

    // How long next() waits for a scan before it gives up: a few reply
    // intervals, never less than a floor for a busy host.
    std::chrono::milliseconds noScanTimeout() const { return noScanTimeout_; }

  private:
    Result<bool> take(Scan& into, bool newestOnly, std::optional<Clock::Duration> slice);
    // Reads once from the link, waiting until `deadline`, and queues what
    // came; on a hang-up closes the stream and marks the link lost. The
    // bytes that came.
    std::size_t pump(Deadline deadline);
    void readInThread();
    // The failure of a call that began when the reader had seen `before`
    // and got no scan within noScanTimeout().
    Failed noScan(const ScanQueue::Progress& before, const ScanQueue::Progress& now) const;
    ScipLink& link_;
    ByteStream& stream_;
    const std::chrono::milliseconds noScanTimeout_;
    ScanQueue queue_;
    StreamReader reader_;
    const Reading reading_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Where a wait cut into slices stands: when it began and what the reader
    // had seen then.
    struct SlicedWait {
        Clock::TimePoint start;
        ScanQueue::Progress before;
    };
    std::optional<SlicedWait> slicedWait_;
};

}  // namespace qrk
