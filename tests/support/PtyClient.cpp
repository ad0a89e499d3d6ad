// SPDX-License-Identifier: Apache-2.0
#include "PtyClient.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrk::test {

namespace {

// Opens a terminal as a non-blocking raw byte channel and, when asked, drains all that it holds.
constexpr std::size_t READ_CHUNK_BYTES = 4096;

}  // namespace

std::unique_ptr<PtyClient> PtyClient::open(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios mode{};
    if (fd >= 0 && tcgetattr(fd, &mode) == 0) {
        // Raw mode switches off echo, line editing and newline translation, which would alter the
        // bytes passing through.
        cfmakeraw(&mode);
        if (tcsetattr(fd, TCSANOW, &mode) == 0) {
            return std::unique_ptr<PtyClient>(new PtyClient(fd));
        }
    }
    // Comes before the close, which may overwrite errno.
    if (error) {
        *error = path + ": " + std::strerror(errno);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return nullptr;
}

bool PtyClient::readAvailable(short revents, std::string& received) {
    char chunk[READ_CHUNK_BYTES];
    ssize_t got = 0;
    // Drained before the hang-up is reported, so the last bytes sent still reach `received`.
    while ((got = ::read(fd(), chunk, sizeof chunk)) > 0) {
        received.append(chunk, static_cast<std::size_t>(got));
    }
    return revents & POLLHUP;
}

}  // namespace qrk::test
