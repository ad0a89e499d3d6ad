// SPDX-License-Identifier: Apache-2.0
#pragma once

// An in-memory stand-in for the serial port, for the protocol code's tests:
// scripted bytes from the "sensor", at set times or at once, scripted answers
// to commands, a hang-up. Time is a FakeClock: a read with nothing due by its
// deadline moves the clock to the deadline, as poll() would wait it out. It
// needs no test framework, so the fuzz targets run on it too.
//
// A read from another thread than the one that made the fake (a session's
// reading thread) waits in real time for what the test scripts, and moves
// the clock only while a thread waits on it (FakeClock::waitUntil()): to the
// first instant something is due, a chunk, the read's deadline or the
// wait's. Scripting calls may come from the test's thread meanwhile.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ByteStream.h"
#include "FakeClock.h"

namespace qrk::test {

class FakeByteStream : public ByteStream {
  public:
    // Every deadline given to read() and write() must be on `clock`, which
    // must outlive the stream; a deadline on another clock aborts, since
    // waiting on it would take real time.
    explicit FakeByteStream(FakeClock& clock, Transport transport = Transport::Serial);
    ~FakeByteStream() override;
    FakeByteStream(const FakeByteStream&) = delete;
    FakeByteStream& operator=(const FakeByteStream&) = delete;

    // A stream for an owner that takes one (a session): its reads, writes
    // and close go to this fake, which must outlive it. The fake stays the
    // test's to script and to look at.
    std::unique_ptr<ByteStream> connection();

    // Queues bytes that one read() hands out as one chunk, arriving now.
    void deliver(std::string bytes) { deliverAfter(Clock::Duration::zero(), std::move(bytes)); }
    // The same, arriving `delay` from now (after what is queued before it).
    void deliverAfter(Clock::Duration delay, std::string bytes);
    // Queues `bytes` cut into chunks of `pieceBytes`.
    void deliverInPieces(const std::string& bytes, std::size_t pieceBytes);
    // After the queued chunks, reads report a hang-up and writes fail.
    void hangUp();

    // When `command` (without its LF) is written, `reply` is queued; an
    // empty reply is silence. Replaces earlier answers to `command`.
    void answer(const std::string& command, std::string reply);
    // The replies are given in turn, the last one from then on.
    void answerInTurn(const std::string& command, std::deque<std::string> replies);

    // Called with each written command (without its LF) that has no answer
    // above; it may deliver bytes or hang up. None: such commands get silence.
    void respondWith(std::function<void(const std::string& command)> responder);

    // Returns once a read in another thread (a session's reader) waits with
    // nothing due: every byte due by now has been read and handed on. For a
    // test that looks at what the reader queued; aborts when no such reader
    // comes within seconds.
    void waitForReader() const;

    // Every command written so far, without its LF.
    std::vector<std::string> commands() const;
    // Whether close() was called; whether hangUp() was.
    bool closed() const;
    bool isHungUp() const;

    LinkStatus read(std::string& bytes, Deadline deadline) override;
    LinkStatus write(std::string_view bytes, Deadline deadline) override;
    int errorNumber() const override { return 0; }
    std::size_t readsTakenElsewhere() const override;
    // From now on the line says that many reads found their bytes gone.
    void takeReadsElsewhere(std::size_t reads);
    Transport transport() const override { return transport_; }
    void interruptRead() override;
    void clearInterrupt() override;
    void close() override;

  private:
    // A read in the thread that made the fake, which moves the clock itself.
    LinkStatus readInOwnThread(std::string& bytes, Deadline deadline);
    // A read in another thread: see above.
    LinkStatus readInOtherThread(std::string& bytes, Deadline deadline);
    // Queues a chunk; under mutex_.
    void queueChunk(Clock::Duration delay, std::string bytes);

    struct Chunk {
        Clock::TimePoint arrival;
        std::string bytes;
    };

    FakeClock& clock_;
    Transport transport_;
    const std::thread::id owner_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    // Bytes, a hang-up, an interruption, a wait begun, the clock moved, the
    // reader idle.
    mutable std::condition_variable changed_;
    bool interrupted_ = false;
    bool readerIdle_ = false;  // a read in another thread waits with nothing due
    bool closed_ = false;
    std::size_t readsTakenElsewhere_ = 0;
    std::deque<Chunk> chunks_;
    std::map<std::string, std::deque<std::string>> answers_;
    std::function<void(const std::string&)> responder_;
    std::vector<std::string> commands_;
    std::string partialCommand_;
    bool hungUp_ = false;
};

}  // namespace qrk::test
