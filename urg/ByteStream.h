// SPDX-License-Identifier: Apache-2.0
#pragma once

// The byte link to the sensor as the protocol code sees it: bytes in, bytes
// out, each call bounded by a deadline, and a hang-up reported as such. The
// serial port is the real one; tests put an in-memory fake in its place.
//
// A read or write answers in a LinkStatus, not a Failure: a time-out is an
// ordinary turn of the protocol's waiting, and what the user is told (no
// reply, link lost) depends on the conversation, which the protocol code
// knows. A transport adds its opening causes to Failure; its reads and
// writes map onto these four.

#include <cstddef>
#include <string>
#include <string_view>

#include <urg/LinkInfo.h>
#include "Deadline.h"
#include "LineSpeed.h"

namespace qrk {

enum class LinkStatus {
    Ok,           // bytes were read or all bytes written
    TimedOut,     // the deadline passed first (for a read: nothing had arrived)
    HungUp,       // the other end is gone: unplugged, closed
    SystemError,  // any other error of the operating system; see errorNumber()
};

class ByteStream {
  public:
    virtual ~ByteStream() = default;

    // Appends the bytes that have arrived to `bytes`, waiting until `deadline`
    // for the first of them. A deadline that has passed only takes what is
    // there. Ok means at least one byte was appended. Bytes that arrived
    // before a hang-up are handed out before HungUp is reported.
    virtual LinkStatus read(std::string& bytes, Deadline deadline) = 0;

    // Writes all of `bytes`, waiting until `deadline` for room.
    virtual LinkStatus write(std::string_view bytes, Deadline deadline) = 0;

    // errno of the last SystemError status; 0 when there was none.
    virtual int errorNumber() const = 0;

    virtual Transport transport() const = 0;

    // The bit rate of a serial line, to set and read; null over a network.
    // Lives as long as the stream.
    virtual LineSpeed* lineSpeed() { return nullptr; }

    // Makes a read() that is waiting in another thread, or else the next
    // one to begin, return TimedOut at once, as if its deadline had come: for
    // a reader thread that is asked to stop. Safe to call from any thread
    // while the stream lives.
    virtual void interruptRead() {}

    // Reads that found the bytes the system had announced already gone: on
    // a serial port, another program reads it too. 0 where that cannot be.
    // Safe to call from any thread.
    virtual std::size_t readsTakenElsewhere() const { return 0; }
    // Forgets an interruption no read has taken, once the reader thread has
    // ended: the next read waits as it should.
    virtual void clearInterrupt() {}

    // Lets the device go at once, so that the system can give its name to
    // the sensor when it is back. Reads and writes report HungUp from then
    // on. Closing twice does nothing.
    virtual void close() = 0;
};

}  // namespace qrk
