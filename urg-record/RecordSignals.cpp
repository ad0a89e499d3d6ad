// SPDX-License-Identifier: Apache-2.0
#include "RecordSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace qrk::record {

namespace {

// Takes signals in through a file descriptor instead of handlers: open() blocks the answered ones
// and makes a signalfd for them, take() drains it without waiting, and the destructor closes it.
// An object whose open() failed holds -1 and yields no signals.
constexpr int ANSWERED[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1};
constexpr int IGNORED[] = {SIGPIPE, SIGXFSZ};

}  // namespace

RecordSignals RecordSignals::open(std::string& error) {
    error.clear();
    sigset_t answered;
    sigemptyset(&answered);
    for (int signal : ANSWERED) {
        sigaddset(&answered, signal);
    }
    for (int signal : IGNORED) {
        std::signal(signal, SIG_IGN);
    }
    // Blocked before the signalfd is made, as an unblocked signal would still have its default
    // effect and end the process. The error code is the return value, not errno.
    const int blocked = pthread_sigmask(SIG_BLOCK, &answered, nullptr);
    if (blocked != 0) {
        error = std::strerror(blocked);
        return RecordSignals(-1);
    }
    const int fd = signalfd(-1, &answered, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
    }
    return RecordSignals(fd);
}

RecordSignals::~RecordSignals() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

RecordSignals::RecordSignals(RecordSignals&& other) noexcept : fd_(other.fd_) {
    // Leaves the moved-from object nothing to close, so the descriptor is closed once.
    other.fd_ = -1;
}

std::vector<int> RecordSignals::take() {
    std::vector<int> signals;
    if (fd_ < 0) {
        return signals;
    }
    signalfd_siginfo info{};
    // One signal a read, until the non-blocking descriptor has no more; a read that was
    // interrupted is tried again.
    for (;;) {
        const ssize_t got = read(fd_, &info, sizeof info);
        if (got == static_cast<ssize_t>(sizeof info)) {
            signals.push_back(static_cast<int>(info.ssi_signo));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return signals;  // none waiting (EAGAIN)
        }
    }
}

std::string signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGUSR1:
            return "SIGUSR1";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace qrk::record
