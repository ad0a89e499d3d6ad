// SPDX-License-Identifier: Apache-2.0
#pragma once

// The sensor's way out: replies wait here until the line has carried them.
// On a modelled RS-232 line each byte takes the bit times of an 8N1 byte (the
// codec's LINE_BITS_PER_BYTE) at the rate the line runs at; otherwise (a USB
// sensor, TCP) bytes leave as soon as they are queued.
//
// A stream on a line too slow for it (the protocol leaves this open): a scan
// reply that has not begun to go out when the next scan is done is dropped,
// so the newest scan goes next and the line never falls further behind; so
// is one still waiting when its stream ends (dropWaitingScans()). Replies to
// commands are never dropped.
//
// Pure: time comes in as arguments, bytes go out as return values.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qrk::sim {

class Outbox {
  public:
    using Clock = std::chrono::steady_clock;

    // Least time between two releases on a paced line: bytes leave in small
    // batches, so the loop wakes at most this often while it sends.
    static constexpr std::chrono::milliseconds PACE_STEP{2};

    enum class Kind {
        Reply,       // to a command
        ScanReply,   // to GD/GS, with scan data
        StreamScan,  // one scan of a running MD/MS stream
    };

    // What a reply becomes as it begins to go out (faults applied); `carriesScan`
    // for ScanReply and StreamScan.
    using Shaper = std::function<std::string(const std::string& reply, bool carriesScan)>;

    // Told the bytes a reply became as it begins to go out (after the Shaper);
    // never called for a reply dropped before that.
    using BeginListener = std::function<void(const std::string& shaped)>;

    // Bytes that have gone out, and the rate they went at (0: no line is modelled).
    struct Piece {
        std::string bytes;
        long bitRateBps = 0;
    };

    // `bitRateBps`: the rate the line starts at; nothing: no line is modelled.
    explicit Outbox(std::optional<long> bitRateBps) : rateBps_(bitRateBps) {}

    // Queues `reply`, received by the outbox at `now`; `begun` (when given)
    // hears of it as it begins to go out.
    void queue(std::string reply, Kind kind, Clock::time_point now, BeginListener begun = {});

    // Replies queued from here on go out at `bitRateBps`; those queued before
    // still go at the rate they were queued at. Nothing changes when no line
    // is modelled.
    void changeRate(long bitRateBps);

    // Everything whose last bit has gone out by `now`, in order; each reply
    // passes through `shape` as its first byte begins to go.
    std::vector<Piece> release(Clock::time_point now, const Shaper& shape);

    // When release() next has bytes to hand out; nothing when all is out.
    std::optional<Clock::time_point> nextRelease() const;

    // The rate the line runs at: that of the reply going out, or once all is
    // out the latest. Nothing when no line is modelled.
    std::optional<long> lineRateBps() const;

    // Drops the stream scans that have not begun to go out.
    void dropWaitingScans();

    bool empty() const { return items_.empty(); }

    // Drops everything not yet out, a reply halfway out included.
    void clear() { items_.clear(); }

  private:
    struct Item {
        std::string bytes;
        Kind kind;
        long bitRateBps;  // 0: not paced
        BeginListener listener;
        bool begun = false;
        std::size_t sent = 0;
    };
    static Clock::duration byteTime(long bitRateBps);

    std::optional<long> rateBps_;
    std::deque<Item> items_;
    Clock::time_point lineFreeAt_{};  // when the last byte handed out finished going out
};

}  // namespace qrk::sim
