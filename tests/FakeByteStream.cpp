#include "FakeByteStream.h"

#include <thread>

namespace qrk::test {

void FakeByteStream::deliver(std::string bytes) {
    if (!bytes.empty()) {
        chunks_.push_back(std::move(bytes));
    }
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
    if (!chunks_.empty()) {
        bytes += chunks_.front();
        chunks_.pop_front();
        return LinkStatus::Ok;
    }
    if (hungUp_) {
        return LinkStatus::HungUp;
    }
    // Nothing will ever arrive unasked: what poll() would do is wait it out.
    std::this_thread::sleep_until(deadline.timePoint());
    return LinkStatus::TimedOut;
}

LinkStatus FakeByteStream::write(std::string_view bytes, Deadline) {
    if (hungUp_) {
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
