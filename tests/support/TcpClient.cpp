// SPDX-License-Identifier: Apache-2.0
#include "TcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrk::test {

namespace {

// Connects to a numeric address within a deadline and then reads without blocking. connect()
// parses the address, starts a non-blocking connection and waits for its outcome; failures after
// parsing meet at one exit that takes its message from errno. readAvailable() drains the socket
// and tells whether the connection has ended, with reset_ recording whether a reset ended it.
constexpr std::size_t READ_CHUNK_BYTES = 4096;

// `address` as a socket address; false when it is not a numeric HOST:PORT.
bool parseAddress(const std::string& address, sockaddr_storage& into, socklen_t& length) {
    // The last colon, because an IPv6 host holds colons itself: "[::1]:40123" splits into "[::1]"
    // and "40123".
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string host = address.substr(0, colon);
    int port = std::atoi(address.c_str() + colon + 1);
    // "[]" is too short for this branch and fails as an IPv4 address below.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&into);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v6;
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6->sin6_addr) == 1;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&into);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v4;
    return inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1;
}

}  // namespace

std::unique_ptr<TcpClient> TcpClient::connect(const std::string& address, std::string* error,
                                              std::chrono::milliseconds timeout) {
    sockaddr_storage peer{};
    socklen_t length = 0;
    if (!parseAddress(address, peer, length)) {
        if (error) {
            *error = address + ": not a numeric HOST:PORT";
        }
        return nullptr;
    }
    const Deadline deadline = Deadline::after(timeout);
    int fd = socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int result = fd < 0 ? -1 : ::connect(fd, reinterpret_cast<sockaddr*>(&peer), length);
    // The usual case for a non-blocking socket: the handshake goes on in the background, and the
    // socket turns writable when it succeeds or fails.
    if (result != 0 && fd >= 0 && errno == EINPROGRESS) {
        pollfd watch{fd, POLLOUT, 0};
        int ready = 0;
        // A signal only interrupts the wait. The remaining time is computed afresh for each try,
        // so repeated signals do not extend the deadline.
        while ((ready = poll(&watch, 1, static_cast<int>(deadline.remaining().count()))) < 0 &&
               errno == EINTR) {
        }
        // Stands when poll runs out of time; otherwise SO_ERROR replaces it, with 0 for a
        // completed connection or a code such as ECONNREFUSED.
        int failure = ETIMEDOUT;
        socklen_t size = sizeof failure;
        if (ready > 0) {
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size);
        }
        result = failure == 0 ? 0 : -1;
        // Puts the outcome where an immediate failure of connect leaves its own, so one strerror()
        // call below serves both.
        errno = failure;
    }
    if (result == 0) {
        return std::unique_ptr<TcpClient>(new TcpClient(fd));
    }
    if (error) {
        *error = std::strerror(errno);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return nullptr;
}

bool TcpClient::readAvailable(short, std::string& received) {
    char chunk[READ_CHUNK_BYTES];
    while (true) {
        ssize_t got = ::read(fd(), chunk, sizeof chunk);
        if (got > 0) {
            received.append(chunk, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        } else {
            // A read of 0 is an orderly end and leaves reset_ false. Other read errors also end
            // the connection, but only ECONNRESET marks it as reset.
            reset_ = got < 0 && errno == ECONNRESET;
            return true;
        }
    }
}

}  // namespace qrk::test
