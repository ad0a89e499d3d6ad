// SPDX-License-Identifier: Apache-2.0
#include "TcpTransport.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrk::sim {

namespace {

constexpr int NO_FD = -1;
constexpr int LISTEN_BACKLOG = 4;
constexpr std::size_t READ_CHUNK_BYTES = 4096;

std::string numericAddress(const sockaddr_storage& address, socklen_t length) {
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "";
    }
    bool v6 = address.ss_family == AF_INET6;
    return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + port;
}

struct Listening {
    int fd;
    std::string address;  // numeric, as numericAddress() gives it
};

// A socket listening on `address`, or the system's error text.
SimResult<Listening> listenOn(const addrinfo& address) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
    int reuse = 1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Reuse: a port the simulator has just served can be listened on again at once.
    if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
        bind(fd, address.ai_addr, address.ai_addrlen) == 0 && listen(fd, LISTEN_BACKLOG) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        return Listening{fd, numericAddress(bound, length)};
    }
    std::string cause = std::strerror(errno);
    if (fd >= 0) {
        close(fd);
    }
    return failed(SimFailure::NoTransport, cause);
}

}  // namespace

SimResult<std::unique_ptr<TcpTransport>> TcpTransport::open(const TcpEndpoint& endpoint) {
    const std::string shown =
        (endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host) +
        ":" + std::to_string(endpoint.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int lookup =
        getaddrinfo(endpoint.host.c_str(), std::to_string(endpoint.port).c_str(), &hints, &found);
    if (lookup != 0) {
        return failed(SimFailure::NoTransport, "--tcp " + shown + ": cannot resolve " +
                                                   endpoint.host + ": " + gai_strerror(lookup) +
                                                   " (give an address, e.g. 127.0.0.1)");
    }
    SimResult<Listening> listening = listenOn(*found);
    freeaddrinfo(found);
    if (!listening.ok()) {
        return failed(SimFailure::NoTransport, "--tcp " + shown +
                                                   ": cannot listen: " + listening.detail() +
                                                   " (choose another port, or 0 for a free one)");
    }
    return std::unique_ptr<TcpTransport>(
        new TcpTransport(listening->fd, std::move(listening->address)));
}

TcpTransport::~TcpTransport() {
    dropClient();
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

void TcpTransport::addWatches(std::vector<pollfd>& fds) {
    fds.push_back({clientFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
}

TransportEvents TcpTransport::handle(const pollfd* ready, std::string& received) {
    TransportEvents events;
    // The client first: when it has left, the next one waiting is taken on
    // the next round and served instead of being turned away; not on this
    // one, so that the replies to what the last client sent never reach it.
    if (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        events.clientLeft = !receive(received);
    }
    if ((ready[1].revents & POLLIN) && !events.clientLeft) {
        acceptWaiting();
    }
    return events;
}

void TcpTransport::acceptWaiting() {
    while (true) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && errno == EINTR) {
            continue;
        }
        if (fd < 0) {
            return;  // none waiting any more, or one that gave up before it was taken
        }
        if (clientFd_ >= 0) {
            close(fd);
            continue;
        }
        int noDelay = 1;
        // Replies go out whole as soon as they are written, as from the sensor.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        clientFd_ = fd;
    }
}

bool TcpTransport::receive(std::string& received) {
    char chunk[READ_CHUNK_BYTES];
    while (true) {
        ssize_t got = read(clientFd_, chunk, sizeof chunk);
        if (got > 0) {
            received.append(chunk, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            dropClient();  // closed (0) or reset
            return false;
        }
    }
}

std::size_t TcpTransport::send(std::string_view bytes) {
    while (!bytes.empty() && clientFd_ >= 0) {
        ssize_t put = ::send(clientFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
        } else if (!(put < 0 && errno == EINTR)) {
            break;  // full, or the client has gone: the next read tells which
        }
    }
    return bytes.size();
}

std::size_t TcpTransport::unreadBytes() const {
    int queued = 0;
    if (clientFd_ < 0 || ioctl(clientFd_, SIOCOUTQ, &queued) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(queued);
}

void TcpTransport::unplug() {
    // The port first: a client that reconnects as soon as it sees the reset
    // must find nothing listening.
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = NO_FD;
    }
    if (clientFd_ >= 0) {
        // No lingering: close() then resets the connection, as a dead link ends.
        linger reset{1, 0};
        setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    dropClient();
}

void TcpTransport::dropClient() {
    if (clientFd_ >= 0) {
        close(clientFd_);
        clientFd_ = NO_FD;
    }
}

}  // namespace qrk::sim
