// SPDX-License-Identifier: Apache-2.0
#pragma once

// Waiting on a file descriptor until a deadline, and writing to one, as the
// serial port and the TCP connection both do.

#include <poll.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "ByteStream.h"
#include "Deadline.h"

namespace qrk {

// Waits until `fd` can serve `events` (poll's POLLIN, POLLOUT) or `deadline`
// passes, again after a signal for the time that remains. The poll revents,
// 0 when the deadline passed first, or -1 on an error (errno set). Blocks.
int waitForFd(int fd, short events, Deadline deadline);

// Waits until `fd` has bytes to read or has hung up, or `deadline` passes,
// or `wake` is woken, again after a signal. The poll revents (POLLIN,
// POLLHUP, POLLERR), 0 when the deadline passed or the wake came first, or
// -1 on an error with errno set (EBADF for a descriptor that is not open).
// Blocks.
class ReadWake;
int waitToRead(int fd, Deadline deadline, ReadWake& wake);

// What makes a waiting waitToRead() return early, from another thread: an
// eventfd, polled beside the descriptor. One per stream.
class ReadWake {
  public:
    ReadWake();
    ~ReadWake();
    ReadWake(const ReadWake&) = delete;
    ReadWake& operator=(const ReadWake&) = delete;

    // Wakes a waitToRead() waiting on this, or the next one to begin if none
    // waits now; safe from any thread.
    void wake();
    // True, and taken, when a wake came that no wait took.
    bool take();

  private:
    friend int waitToRead(int fd, Deadline deadline, ReadWake& wake);
    int fd_;  // -1 when the system gave no eventfd: then nothing wakes early
};

// Bytes a transport takes from its descriptor per read call.
constexpr std::size_t READ_CHUNK_BYTES = 4096;

// Writes all of `bytes` to the non-blocking `fd` with `writeSome(data, size)`
// (write(2) or send(2)), waiting until `deadline` for room, again after a
// signal. Ok when all went; TimedOut; HungUp when poll says the other end is
// gone; SystemError for any other error, with errno set. Blocks.
template <typename WriteSome>
LinkStatus writeAll(int fd, std::string_view bytes, Deadline deadline, WriteSome writeSome) {
    while (!bytes.empty()) {
        const auto count = writeSome(bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN) {
            return LinkStatus::SystemError;
        }
        const int revents = waitForFd(fd, POLLOUT, deadline);
        if (revents < 0) {
            return LinkStatus::SystemError;
        }
        if (revents == 0) {
            return LinkStatus::TimedOut;
        }
        if (revents & (POLLHUP | POLLERR)) {
            return LinkStatus::HungUp;
        }
    }
    return LinkStatus::Ok;
}

}  // namespace qrk
