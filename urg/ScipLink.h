// SPDX-License-Identifier: Apache-2.0
#pragma once

// One conversation with a sensor over a ByteStream: commands out, replies in,
// assembled into blocks across reads however the bytes were cut. Memory stays
// bounded whatever the sensor sends.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ByteStream.h"
#include "Clock.h"
#include "ReplyFramer.h"
#include "Result.h"
#include "ScipCodec.h"

namespace qrk {

class ScipLink {
  public:
    // Unfinished bytes kept while waiting for the empty line that ends a
    // reply. The largest reply, a full scan of the widest sensor, is about
    // 3.4 kB: more than this without an end is noise, and is dropped.
    static constexpr std::size_t MAX_PENDING_BYTES = 64 * 1024;
    // What one receive() takes at most, so that a sensor flooding the line
    // cannot keep the caller reading for ever; the rest waits for the next.
    static constexpr std::size_t MAX_BYTES_PER_RECEIVE = 256 * 1024;
    // Complete blocks kept until they are taken; the oldest go first. Room
    // for all that one receive() can complete, so that a reader taking them
    // after each receive() loses none: a backlog the system kept (a reader
    // that was slow) comes out whole.
    static constexpr std::size_t MAX_QUEUED_BLOCKS = 4096;
    static constexpr std::size_t MAX_QUEUED_BYTES = 2 * MAX_BYTES_PER_RECEIVE;

    // `stream` and `clock` must outlive the link. Every wait of the link and
    // of what is built on it is measured on `clock`, and so must be every
    // deadline given to it. Once hungUp(), the link never touches `stream`
    // again (sends and receives report HungUp at once).
    explicit ScipLink(ByteStream& stream, Clock& clock = steadyClock())
        : stream_(stream), clock_(clock) {}

    // Sends `command`, terminator included, waiting until `deadline` for room
    // on the line. Ok when all of it went; HungUp once the link is gone (and
    // from then on, without touching the stream); TimedOut or SystemError.
    LinkStatus send(std::string_view command, Deadline deadline);

    // Waits until `deadline` for bytes, then takes everything else that has
    // already arrived without waiting for more. Ok when bytes came. A passed
    // deadline only takes what is there.
    LinkStatus receive(Deadline deadline);

    // The oldest complete block not yet taken; nothing when none is queued.
    // The view stays valid until the next receive(), awaitReply(),
    // drainUntilQuiet() or discardReceived().
    std::optional<std::string_view> nextBlock();

    // The reply whose echo is `echo`, checked and split, waiting for it until
    // `deadline`. Blocks before it that are not that reply are dropped. When
    // it did not come in time or the link is gone: missingReply() of the
    // command the echo names.
    Result<scip::Reply> awaitReply(std::string_view echo, scip::BodyKind kind, Deadline deadline);

    // Why the reply to `commandName` ("PP", "MD") has not come: LinkLost once
    // the link is gone, NotScip2 ("no valid reply to PP") when the sensor
    // sent something else, NoReply when it sent nothing at all.
    Failed missingReply(std::string_view commandName) const;

    // Reads and drops everything until nothing has come for `quietTime`, or
    // until `deadline`; then forgets all that is queued.
    void drainUntilQuiet(Clock::Duration quietTime, Deadline deadline);

    // Forgets every byte and block received and not yet taken, without
    // reading: what came at another bit rate.
    void discardReceived();

    // How the bytes came in since startArrivalCount(): how many, how many of
    // them in the first read, and when the first and the latest read were.
    // All zero until a byte comes.
    struct Arrivals {
        std::size_t bytes = 0;
        std::size_t firstReadBytes = 0;
        Clock::TimePoint first{};
        Clock::TimePoint latest{};
    };
    void startArrivalCount() { arrivals_ = Arrivals{}; }
    const Arrivals& arrivals() const { return arrivals_; }

    // True once the other end is gone (unplugged, closed) or the stream
    // failed or was closed: nothing can come or go any more.
    bool hungUp() const { return hungUp_; }
    // The stream's owner has closed it: the link touches it no more.
    void markClosed() { hungUp_ = true; }
    // Bytes received so far, of any kind (0: the sensor has sent nothing at
    // all); of them, those that SCIP never sends (anything but printable
    // ASCII and LF), and the line feeds.
    std::size_t bytesReceived() const { return bytesReceived_; }
    std::size_t foreignBytesReceived() const { return foreignBytesReceived_; }
    std::size_t lineFeedsReceived() const { return lineFeedsReceived_; }
    // Complete blocks received so far that are well-formed SCIP 2.0 replies:
    // an echo line, then a two-character status with its right sum. Line
    // noise hardly ever makes one.
    std::size_t wellFormedReplies() const { return wellFormedReplies_; }
    // Bytes waiting for the end of their reply; never more than MAX_PENDING_BYTES.
    std::size_t pendingBytes() const { return framer_.pendingBytes(); }
    // The stream's errno; once hung up, the one it had then.
    int errorNumber() const { return hungUp_ ? errorNumberAtHangUp_ : stream_.errorNumber(); }
    // The clock every wait of the link is measured on.
    Clock& clock() const { return clock_; }

  private:
    void take(std::string_view bytes);
    void markHungUp();

    ByteStream& stream_;
    Clock& clock_;
    scip::ReplyFramer framer_;
    std::string readBuffer_;  // reused by every receive()
    bool hungUp_ = false;
    int errorNumberAtHangUp_ = 0;
    std::size_t bytesReceived_ = 0;
    std::size_t foreignBytesReceived_ = 0;
    std::size_t lineFeedsReceived_ = 0;
    std::size_t wellFormedReplies_ = 0;
    Arrivals arrivals_;
};

}  // namespace qrk
