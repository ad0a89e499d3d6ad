#include "PtyClient.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Deadline.h"

namespace qrk::test {

namespace {

constexpr std::size_t READ_CHUNK_BYTES = 4096;
constexpr std::string_view REPLY_END = "\n\n";

}  // namespace

std::unique_ptr<PtyClient> PtyClient::open(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios mode{};
    if (fd >= 0 && tcgetattr(fd, &mode) == 0) {
        cfmakeraw(&mode);
        if (tcsetattr(fd, TCSANOW, &mode) == 0) {
            return std::unique_ptr<PtyClient>(new PtyClient(fd));
        }
    }
    if (error) {
        *error = path + ": " + std::strerror(errno);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return nullptr;
}

PtyClient::~PtyClient() {
    ::close(fd_);
}

bool PtyClient::send(std::string_view bytes) {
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
        if (put < 0 && errno == EAGAIN && !deadline.passed() &&
            (poll(&watch, 1, static_cast<int>(deadline.remaining().count())) >= 0 ||
             errno == EINTR)) {
            continue;
        }
        return false;
    }
    return true;
}

bool PtyClient::receive(const Deadline& deadline) {
    pollfd watch{fd_, POLLIN, 0};
    int ready = poll(&watch, 1, static_cast<int>(deadline.remaining().count()));
    if (ready <= 0) {
        return true;
    }
    char chunk[READ_CHUNK_BYTES];
    ssize_t got = 0;
    while ((got = ::read(fd_, chunk, sizeof chunk)) > 0) {
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
    // A pty slave reads 0 both when empty and after a hang-up: only POLLHUP tells.
    hungUp_ = hungUp_ || (watch.revents & POLLHUP);
    return !hungUp_;
}

std::string PtyClient::readUntil(const std::function<bool(const std::string&)>& complete,
                                 std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    while (!complete(pending_) && !deadline.passed() && receive(deadline)) {
    }
    std::string received;
    received.swap(pending_);
    return received;
}

std::string PtyClient::readFor(std::chrono::milliseconds duration) {
    return readUntil([](const std::string&) { return false; }, duration);
}

std::optional<std::string> PtyClient::readReply(std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    while (true) {
        std::size_t end = pending_.find(REPLY_END);
        if (end != std::string::npos) {
            std::string reply = pending_.substr(0, end + REPLY_END.size());
            pending_.erase(0, end + REPLY_END.size());
            return reply;
        }
        if (deadline.passed() || !receive(deadline)) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> PtyClient::request(std::string_view command,
                                              std::chrono::milliseconds timeout) {
    if (!send(command)) {
        return std::nullopt;
    }
    return readReply(timeout);
}

bool PtyClient::waitForHangUp(std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    while (!hungUp_ && !deadline.passed()) {
        receive(deadline);
    }
    return hungUp_;
}

}  // namespace qrk::test
