// SPDX-License-Identifier: Apache-2.0
#include "ScipLink.h"

namespace qrk {

namespace {

// A command's name: the letters before its parameters ("MD" of
// "MD0044072501000", "SCIP" of "SCIP2.0").
std::string_view commandName(std::string_view command) {
    std::size_t letters = 0;
    while (letters < command.size() && command[letters] >= 'A' && command[letters] <= 'Z') {
        ++letters;
    }
    return command.substr(0, letters);
}

// SCIP sends nothing but these and LF.
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char LAST_PRINTABLE = 0x7e;

struct ByteCounts {
    std::size_t lineFeeds = 0;
    std::size_t foreign = 0;  // neither printable nor LF
};

// Branch-free over chunks of a fixed size, which the compiler turns into
// vector code: a running stream passes every byte through here.
ByteCounts countBytes(std::string_view bytes) {
    constexpr std::size_t CHUNK = 64;  // a chunk's counts fit a byte
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t lineFeeds = 0;
    std::size_t unprintable = 0;
    auto isLineFeed = [](unsigned char byte) { return byte == scip::LF; };
    auto isUnprintable = [](unsigned char byte) {
        return static_cast<unsigned char>(byte - FIRST_PRINTABLE) >
               LAST_PRINTABLE - FIRST_PRINTABLE;
    };
    const std::size_t whole = bytes.size() - bytes.size() % CHUNK;
    for (std::size_t at = 0; at < whole; at += CHUNK) {
        unsigned char chunkLineFeeds = 0;
        unsigned char chunkUnprintable = 0;
        for (std::size_t i = 0; i < CHUNK; ++i) {
            chunkLineFeeds += isLineFeed(data[at + i]);
            chunkUnprintable += isUnprintable(data[at + i]);
        }
        lineFeeds += chunkLineFeeds;
        unprintable += chunkUnprintable;
    }
    for (std::size_t i = whole; i < bytes.size(); ++i) {
        lineFeeds += isLineFeed(data[i]);
        unprintable += isUnprintable(data[i]);
    }
    return {lineFeeds, unprintable - lineFeeds};
}

// A SCIP 2.0 status line: two characters, their sum, LF. SCIP 1.1 sends one
// character, unsummed.
constexpr std::size_t STATUS_CHARS = 2;

// A reply of any command: an echo line, then a status line with its right
// sum. Only the status is checked, so that this costs next to nothing on
// every block; the readers check the rest.
bool isWellFormed(std::string_view block) {
    const std::size_t statusStart = block.find(scip::LF) + 1;
    if (statusStart == 0 || block.size() < statusStart + STATUS_CHARS + 2) {
        return false;
    }
    const std::string_view status = block.substr(statusStart, STATUS_CHARS);
    return block[statusStart + STATUS_CHARS] == scip::checksum(status) &&
           block[statusStart + STATUS_CHARS + 1] == scip::LF;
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

void ScipLink::take(std::string_view bytes) {
    bytesReceived_ += bytes.size();
    const ByteCounts counts = countBytes(bytes);
    lineFeedsReceived_ += counts.lineFeeds;
    foreignBytesReceived_ += counts.foreign;
    const Clock::TimePoint now = clock_.now();
    if (arrivals_.bytes == 0) {
        arrivals_.first = now;
        arrivals_.firstReadBytes = bytes.size();
    }
    arrivals_.bytes += bytes.size();
    arrivals_.latest = now;
    const std::size_t blocksBefore = framer_.queuedBlocks();
    framer_.append(bytes);
    // Counted as they complete, before an old block may be dropped for room.
    for (std::size_t i = blocksBefore; i < framer_.queuedBlocks(); ++i) {
        wellFormedReplies_ += isWellFormed(framer_.queuedBlock(i)) ? 1 : 0;
    }
    while (framer_.queuedBlocks() > MAX_QUEUED_BLOCKS || framer_.queuedBytes() > MAX_QUEUED_BYTES) {
        framer_.dropOldestBlock();
    }
    if (framer_.pendingBytes() > MAX_PENDING_BYTES) {
        framer_.dropPending();
    }
}

LinkStatus ScipLink::receive(Deadline deadline) {
    if (hungUp_) {
        return LinkStatus::HungUp;
    }
    readBuffer_.clear();
    LinkStatus first = stream_.read(readBuffer_, deadline);
    LinkStatus status = first;
    std::size_t taken = 0;
    while (status == LinkStatus::Ok) {
        taken += readBuffer_.size();
        take(readBuffer_);
        readBuffer_.clear();
        if (taken >= MAX_BYTES_PER_RECEIVE) {
            break;
        }
        status = stream_.read(readBuffer_, Deadline::now(clock_));
    }
    if (status == LinkStatus::HungUp || status == LinkStatus::SystemError) {
        markHungUp();
        // Bytes that came before the hang-up still count.
        return first == LinkStatus::Ok ? LinkStatus::Ok : status;
    }
    return first;
}

std::optional<std::string_view> ScipLink::nextBlock() {
    return framer_.nextBlock();
}

Failed ScipLink::missingReply(std::string_view commandName) const {
    if (hungUp_) {
        return failed(Failure::LinkLost);
    }
    if (bytesReceived_ > 0) {
        return failed(Failure::NotScip2, "no valid reply to " + std::string(commandName));
    }
    return failed(Failure::NoReply);
}

Result<scip::Reply> ScipLink::awaitReply(std::string_view echo, scip::BodyKind kind,
                                         Deadline deadline) {
    for (;;) {
        while (std::optional<std::string_view> block = nextBlock()) {
            std::optional<std::string_view> text = scip::replyWithEcho(*block, echo);
            if (!text) {
                continue;
            }
            scip::ParsedReply parsed = scip::parseReply(*text, kind);
            if (parsed.ok()) {
                return std::move(*parsed);
            }
        }
        // The deadline is checked here, not only in receive(): a sensor that
        // never stops sending would otherwise keep this loop going.
        if (hungUp_ || deadline.passed() || receive(deadline) != LinkStatus::Ok) {
            return missingReply(commandName(echo));
        }
    }
}

void ScipLink::discardReceived() {
    framer_.clear();
}

void ScipLink::drainUntilQuiet(Clock::Duration quietTime, Deadline deadline) {
    while (!hungUp_ && !deadline.passed() &&
           receive(deadline.atMost(quietTime)) == LinkStatus::Ok) {
    }
    framer_.clear();
}

}  // namespace qrk
