// SPDX-License-Identifier: Apache-2.0
#include "FdWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qrk {

// Blocks in poll() until a descriptor is ready, a deadline passes or another thread calls wake().
// Both waits ask for the remaining time on each turn, so a signal does not start the full wait
// again. A ReadWake's eventfd keeps its count until take() reads it, so a wake sent early still
// ends the next waitToRead().
int waitForFd(int fd, short events, Deadline deadline) {
    for (;;) {
        pollfd request{fd, events, 0};
        int ready = ::poll(&request, 1, static_cast<int>(deadline.remaining().count()));
        if (ready > 0) {
            return request.revents;
        }
        if (ready == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

ReadWake::ReadWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ReadWake::~ReadWake() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ReadWake::wake() {
    if (fd_ >= 0) {
        const std::uint64_t one = 1;
        (void)::write(fd_, &one, sizeof one);
    }
}

bool ReadWake::take() {
    std::uint64_t count = 0;
    // One read takes the whole count and resets it to 0, so three wakes end one wait; with none
    // pending, the non-blocking read fails at once.
    return fd_ >= 0 && ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

int waitToRead(int fd, Deadline deadline, ReadWake& wake) {
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {wake.fd_, POLLIN, 0}};
        const int ready =
            ::poll(watched, wake.fd_ >= 0 ? 2 : 1, static_cast<int>(deadline.remaining().count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return -1;
        }
        if (watched[1].revents != 0 && wake.take()) {
            return 0;
        }
        if (ready == 0 || watched[0].revents == 0) {
            if (ready == 0) {
                return 0;
            }
            continue;  // a wake someone else took
        }
        // poll reports a descriptor that is not open in revents, not as an error of its own, so it
        // is turned into -1 here.
        if ((watched[0].revents & POLLNVAL) != 0) {
            errno = EBADF;
            return -1;
        }
        return watched[0].revents;
    }
}

}  // namespace qrk
