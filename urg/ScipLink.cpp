#include "ScipLink.h"

namespace qrk {

namespace {

// What one receive() takes at most, so that a sensor flooding the line
// cannot keep the caller reading for ever; the rest waits for the next call.
constexpr std::size_t MAX_BYTES_PER_RECEIVE = 1024 * 1024;

// A command's name: the letters before its parameters ("MD" of
// "MD0044072501000", "SCIP" of "SCIP2.0").
std::string_view commandName(std::string_view command) {
    std::size_t letters = 0;
    while (letters < command.size() && command[letters] >= 'A' && command[letters] <= 'Z') {
        ++letters;
    }
    return command.substr(0, letters);
}

}  // namespace

void ScipLink::markHungUp() {
    hungUp_ = true;
    errorNumberAtHangUp_ = stream_.errorNumber();
}

LinkStatus ScipLink::send(std::string_view command, Deadline deadline) {
    if (hungUp_) {
        return LinkStatus::HungUp;
    }
    LinkStatus status = stream_.write(command, deadline);
    if (status == LinkStatus::HungUp) {
        markHungUp();
    }
    return status;
}

void ScipLink::take(const std::string& bytes) {
    anyBytesReceived_ = true;
    framer_.append(bytes);
    while (std::optional<std::string> block = framer_.nextBlock()) {
        if (blocks_.size() == MAX_QUEUED_BLOCKS) {
            blocks_.pop_front();
        }
        blocks_.push_back(std::move(*block));
    }
    if (framer_.pendingBytes() > MAX_PENDING_BYTES) {
        noiseBytesDropped_ += framer_.pendingBytes();
        framer_.clear();
    }
}

LinkStatus ScipLink::receive(Deadline deadline) {
    if (hungUp_) {
        return LinkStatus::HungUp;
    }
    std::string bytes;
    LinkStatus first = stream_.read(bytes, deadline);
    LinkStatus status = first;
    std::size_t taken = 0;
    while (status == LinkStatus::Ok) {
        taken += bytes.size();
        take(bytes);
        bytes.clear();
        if (taken >= MAX_BYTES_PER_RECEIVE) {
            break;
        }
        status = stream_.read(bytes, Deadline::now(clock_));
    }
    if (status == LinkStatus::HungUp || status == LinkStatus::Failed) {
        markHungUp();
        // Bytes that came before the hang-up still count.
        return first == LinkStatus::Ok ? LinkStatus::Ok : status;
    }
    return first;
}

std::optional<std::string> ScipLink::nextBlock() {
    if (blocks_.empty()) {
        return std::nullopt;
    }
    std::string block = std::move(blocks_.front());
    blocks_.pop_front();
    return block;
}

Failed ScipLink::missingReply(std::string_view commandName) const {
    if (hungUp_) {
        return failed(Failure::LinkLost);
    }
    if (anyBytesReceived_) {
        return failed(Failure::NotScip2, "no valid reply to " + std::string(commandName));
    }
    return failed(Failure::NoReply);
}

Result<scip::Reply> ScipLink::awaitReply(std::string_view echo, scip::BodyKind kind,
                                         Deadline deadline) {
    for (;;) {
        while (std::optional<std::string> block = nextBlock()) {
            std::optional<std::string_view> text = scip::replyWithEcho(*block, echo);
            if (!text) {
                continue;
            }
            scip::ParsedReply parsed = scip::parseReply(*text, kind);
            if (parsed.reply) {
                return std::move(*parsed.reply);
            }
        }
        // The deadline is checked here, not only in receive(): a sensor that
        // never stops sending would otherwise keep this loop going.
        if (hungUp_ || deadline.passed() || receive(deadline) != LinkStatus::Ok) {
            return missingReply(commandName(echo));
        }
    }
}

void ScipLink::drainUntilQuiet(Clock::Duration quietTime, Deadline deadline) {
    while (!hungUp_ && !deadline.passed() &&
           receive(deadline.atMost(quietTime)) == LinkStatus::Ok) {
    }
    blocks_.clear();
    framer_.clear();
}

}  // namespace qrk
