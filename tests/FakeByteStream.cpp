// SPDX-License-Identifier: Apache-2.0
#include "FakeByteStream.h"

#include <cstdio>
#include <cstdlib>

namespace qrk::test {

namespace {

class FakeConnection final : public ByteStream {
  public:
    explicit FakeConnection(FakeByteStream& fake) : fake_(fake) {}
    LinkStatus read(std::string& bytes, Deadline deadline) override {
        return fake_.read(bytes, deadline);
    }
    LinkStatus write(std::string_view bytes, Deadline deadline) override {
        return fake_.write(bytes, deadline);
    }
    int errorNumber() const override { return fake_.errorNumber(); }
    std::size_t readsTakenElsewhere() const override { return fake_.readsTakenElsewhere(); }
    Transport transport() const override { return fake_.transport(); }
    LineSpeed* lineSpeed() override { return fake_.lineSpeed(); }
    void close() override { fake_.close(); }

  private:
    FakeByteStream& fake_;
};

}  // namespace

std::unique_ptr<ByteStream> FakeByteStream::connection() {
    return std::make_unique<FakeConnection>(*this);
}

void FakeByteStream::deliverAfter(Clock::Duration delay, std::string bytes) {
    if (bytes.empty()) {
        return;
    }
    Clock::TimePoint arrival = clock_.now() + delay;
    if (!chunks_.empty() && chunks_.back().arrival > arrival) {
        arrival = chunks_.back().arrival;  // bytes on a line keep their order
    }
    chunks_.push_back(Chunk{arrival, std::move(bytes)});
}

void FakeByteStream::deliverInPieces(const std::string& bytes, std::size_t pieceBytes) {
    for (std::size_t at = 0; at < bytes.size(); at += pieceBytes) {
        deliver(bytes.substr(at, pieceBytes));
    }
}

void FakeByteStream::answer(const std::string& command, std::string reply) {
    answers_[command] = {std::move(reply)};
}

void FakeByteStream::answerInTurn(const std::string& command, std::deque<std::string> replies) {
    answers_[command] = std::move(replies);
}

LinkStatus FakeByteStream::read(std::string& bytes, Deadline deadline) {
    if (&deadline.clock() != &clock_) {
        std::fprintf(stderr, "FakeByteStream: a deadline on another clock than the fake's\n");
        std::abort();
    }
    if (closed_) {
        return LinkStatus::HungUp;
    }
    if (!chunks_.empty() && chunks_.front().arrival <= deadline.timePoint()) {
        clock_.sleepUntil(chunks_.front().arrival);
        bytes += chunks_.front().bytes;
        chunks_.pop_front();
        return LinkStatus::Ok;
    }
    if (chunks_.empty() && hungUp_) {
        return LinkStatus::HungUp;
    }
    clock_.sleepUntil(deadline.timePoint());
    return LinkStatus::TimedOut;
}

LinkStatus FakeByteStream::write(std::string_view bytes, Deadline) {
    if (hungUp_ || closed_) {
        return LinkStatus::HungUp;
    }
    partialCommand_ += bytes;
    for (std::size_t end = partialCommand_.find('\n'); end != std::string::npos;
         end = partialCommand_.find('\n')) {
        std::string command = partialCommand_.substr(0, end);
        partialCommand_.erase(0, end + 1);
        commands_.push_back(command);
        auto found = answers_.find(command);
        if (found == answers_.end()) {
            if (responder_) {
                responder_(command);
            }
            continue;
        }
        std::deque<std::string>& replies = found->second;
        deliver(replies.front());
        if (replies.size() > 1) {
            replies.pop_front();
        }
    }
    return LinkStatus::Ok;
}

}  // namespace qrk::test
