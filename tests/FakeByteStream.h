#pragma once

// An in-memory stand-in for the serial port, for the protocol code's tests:
// scripted bytes from the "sensor", scripted answers to commands, a hang-up.
// A read with nothing scripted waits until its deadline, as poll() would.

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ByteStream.h"

namespace qrk::test {

class FakeByteStream : public ByteStream {
  public:
    // Queues bytes that one read() hands out as one chunk.
    void deliver(std::string bytes);
    // Queues `bytes` cut into chunks of `pieceBytes`.
    void deliverInPieces(const std::string& bytes, std::size_t pieceBytes);
    // After the queued chunks, reads report a hang-up and writes fail.
    void hangUp() { hungUp_ = true; }

    // When `command` (without its LF) is written, `reply` is queued; an
    // empty reply is silence. Replaces earlier answers to `command`.
    void answer(const std::string& command, std::string reply);
    // The replies are given in turn, the last one from then on.
    void answerInTurn(const std::string& command, std::deque<std::string> replies);

    // Every command written so far, without its LF.
    const std::vector<std::string>& commands() const { return commands_; }

    LinkStatus read(std::string& bytes, Deadline deadline) override;
    LinkStatus write(std::string_view bytes, Deadline deadline) override;
    int errorNumber() const override { return 0; }

  private:
    std::deque<std::string> chunks_;
    std::map<std::string, std::deque<std::string>> answers_;
    std::vector<std::string> commands_;
    std::string partialCommand_;
    bool hungUp_ = false;
};

}  // namespace qrk::test
