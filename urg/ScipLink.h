#pragma once

// One conversation with a sensor over a ByteStream: commands out, replies in,
// assembled into blocks across reads however the bytes were cut. Memory stays
// bounded whatever the sensor sends.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "ByteStream.h"
#include "ScipCodec.h"

namespace qrk {

class ScipLink {
  public:
    // Unfinished bytes kept while waiting for the empty line that ends a
    // reply. The largest reply, a full scan of the widest sensor, is about
    // 3.4 kB: more than this without an end is noise, and is dropped.
    static constexpr std::size_t MAX_PENDING_BYTES = 64 * 1024;
    // Complete blocks kept until they are taken; the oldest go first.
    static constexpr std::size_t MAX_QUEUED_BLOCKS = 64;

    // `stream` must outlive the link.
    explicit ScipLink(ByteStream& stream) : stream_(stream) {}

    // Sends `command`, terminator included, by `deadline`.
    LinkStatus send(std::string_view command, Deadline deadline);

    // Waits until `deadline` for bytes, then takes everything else that has
    // already arrived without waiting for more. Ok when bytes came. A passed
    // deadline only takes what is there.
    LinkStatus receive(Deadline deadline);

    // The oldest complete block not yet taken; nothing when none is queued.
    std::optional<std::string> nextBlock();

    // The reply whose echo is `echo`, checked and split, waiting for it until
    // `deadline`. Blocks before it that are not that reply are dropped.
    // Nothing when it did not come in time or the link is gone.
    std::optional<scip::Reply> awaitReply(std::string_view echo, scip::BodyKind kind,
                                          Deadline deadline);

    // Reads and drops everything until nothing has come for `quietTime`, or
    // until `deadline`; then forgets all that is queued.
    void drainUntilQuiet(Deadline::Clock::duration quietTime, Deadline deadline);

    bool hungUp() const { return hungUp_; }
    // True once any byte at all has come from the sensor.
    bool anyBytesReceived() const { return anyBytesReceived_; }
    // Blocks and bytes dropped so far because the bounds above were reached.
    std::size_t droppedBytes() const { return droppedBytes_; }
    std::size_t pendingBytes() const { return framer_.pendingBytes(); }
    int errorNumber() const { return stream_.errorNumber(); }

  private:
    void take(const std::string& bytes);

    ByteStream& stream_;
    scip::ReplyFramer framer_;
    std::deque<std::string> blocks_;
    bool hungUp_ = false;
    bool anyBytesReceived_ = false;
    std::size_t droppedBytes_ = 0;
};

}  // namespace qrk
