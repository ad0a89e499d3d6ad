// SPDX-License-Identifier: Apache-2.0
#include "ByteClient.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qrk::test {

namespace {

constexpr std::string_view REPLY_END = "\n\n";

}  // namespace

ByteClient::~ByteClient() {
    ::close(fd_);
}

// Keeps writing what the link has not yet taken, for about 1 s in all. Empty `bytes` succeed
// without a write.
bool ByteClient::send(std::string_view bytes) {
    const Deadline deadline = Deadline::after(1s);
    while (!bytes.empty()) {
        ssize_t put = ::write(fd_, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        pollfd watch{fd_, POLLOUT, 0};
        // A full link (EAGAIN) is waited for with poll(). Its timeout, 0, also leads to one more
        // write attempt, after which the passed deadline ends the loop.
        if (put < 0 && errno == EAGAIN && !deadline.passed() &&
            (poll(&watch, 1, static_cast<int>(deadline.remaining().count())) >= 0 ||
             errno == EINTR)) {
            continue;
        }
        return false;
    }
    return true;
}

bool ByteClient::receive(const Deadline& deadline) {
    pollfd watch{fd_, POLLIN, 0};
    int ready = poll(&watch, 1, static_cast<int>(deadline.remaining().count()));
    // Running out of time is no hang-up: the callers check the deadline themselves.
    if (ready <= 0) {
        return true;
    }
    // readAvailable() stands first so that it runs even when hungUp_ is already set; once set,
    // hungUp_ stays true.
    hungUp_ = readAvailable(watch.revents, pending_) || hungUp_;
    return !hungUp_;
}

std::string ByteClient::readUntil(const std::function<bool(const std::string&)>& complete,
                                  std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    while (!complete(pending_) && !deadline.passed() && receive(deadline)) {
    }
    std::string received;
    received.swap(pending_);
    return received;
}

std::string ByteClient::readFor(std::chrono::milliseconds duration) {
    // A condition that never holds, so only the deadline or a hang-up ends the reading.
    return readUntil([](const std::string&) { return false; }, duration);
}

std::optional<std::string> ByteClient::readReply(std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    while (true) {
        std::size_t end = pending_.find(REPLY_END);
        if (end != std::string::npos) {
            // With "00\n\nab" pending, `end` is 2: the reply is the first 4 bytes, "00\n\n", and
            // "ab" stays for the next read.
            std::string reply = pending_.substr(0, end + REPLY_END.size());
            pending_.erase(0, end + REPLY_END.size());
            return reply;
        }
        if (deadline.passed() || !receive(deadline)) {
            return std::nullopt;
        }
    }
}

// Replies are matched to commands by order alone: one still queued from an earlier command is
// returned first.
std::optional<std::string> ByteClient::request(std::string_view command,
                                               std::chrono::milliseconds timeout) {
    if (!send(command)) {
        return std::nullopt;
    }
    return readReply(timeout);
}

// Bytes that arrive during the wait are kept in pending_ for later reads.
bool ByteClient::waitForHangUp(std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    while (!hungUp_ && !deadline.passed()) {
        receive(deadline);
    }
    return hungUp_;
}

}  // namespace qrk::test
