#include "TcpStream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "FdWait.h"

namespace qrk {

namespace {

// Bytes taken from the socket per read call.
constexpr std::size_t READ_CHUNK_BYTES = 4096;
// A sensor streams without pause, so an idle connection for this long means
// the peer may be gone: keep-alive probes then ask, and an unanswered run of
// them ends the connection. A pulled cable becomes "link lost" after about
// KEEPALIVE_IDLE + KEEPALIVE_PROBES * KEEPALIVE_INTERVAL.
constexpr int KEEPALIVE_IDLE_S = 5;
constexpr int KEEPALIVE_INTERVAL_S = 1;
constexpr int KEEPALIVE_PROBES = 3;

Failure classifyConnectError(int errorNumber) {
    switch (errorNumber) {
        case ECONNREFUSED:
            return Failure::ConnectionRefused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
        case EADDRNOTAVAIL:
            return Failure::Unreachable;
        case ETIMEDOUT:
            return Failure::ConnectTimedOut;
        default:
            return Failure::OpenFailed;
    }
}

// Which of two failures tells the user more: a refusal or an unreachable
// network says where to look, a time-out less so.
int rank(Failure failure) {
    switch (failure) {
        case Failure::ConnectionRefused:
            return 3;
        case Failure::Unreachable:
            return 2;
        case Failure::ConnectTimedOut:
            return 1;
        default:
            return 0;
    }
}

void setOption(int fd, int level, int name, int value) {
    // A link without these still works, only less well: not worth failing for.
    (void)setsockopt(fd, level, name, &value, sizeof value);
}

// Waits for a non-blocking connect on `fd` to end; 0 when it connected, else
// the errno of the failure (ETIMEDOUT at the deadline).
int awaitConnected(int fd, Deadline deadline) {
    int ready = waitForFd(fd, POLLOUT, deadline);
    if (ready <= 0) {
        return ready == 0 ? ETIMEDOUT : errno;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

}  // namespace

Result<std::unique_ptr<TcpStream>> TcpStream::connect(const std::string& host, std::uint16_t port,
                                                      Deadline deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved == EAI_NONAME) {
        // Not an address written as numbers: a name for the resolver.
        hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
        resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    }
    if (resolved != 0) {
        return failed(Failure::NameNotResolved,
                      resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved));
    }
    const Clock::TimePoint start = deadline.clock().now();
    Failed worst = failed(Failure::OpenFailed, "no address to connect to");
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address->ai_protocol);
        if (fd < 0) {
            worst = failed(Failure::OpenFailed, std::strerror(errno));
            continue;
        }
        int error = 0;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno == EINPROGRESS || errno == EINTR ? awaitConnected(fd, deadline) : errno;
        }
        if (error == 0) {
            freeaddrinfo(found);
            setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
            setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
            setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_S);
            setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_S);
            setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_PROBES);
            return std::unique_ptr<TcpStream>(new TcpStream(fd));
        }
        ::close(fd);
        const Failure why = classifyConnectError(error);
        if (rank(why) >= rank(worst.failure)) {
            const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline.clock().now() - start);
            worst = failed(why, why == Failure::ConnectTimedOut ? std::to_string(waitedMs.count())
                                                                : std::strerror(error));
        }
        if (deadline.passed()) {
            break;
        }
    }
    freeaddrinfo(found);
    return worst;
}

TcpStream::~TcpStream() {
    ::close(fd_);
}

LinkStatus TcpStream::fail(int errorNumber) {
    errorNumber_ = errorNumber;
    switch (errorNumber) {
        case ECONNRESET:
        case EPIPE:
        case ETIMEDOUT:  // keep-alive probes unanswered
        case ENOTCONN:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return LinkStatus::HungUp;
        default:
            return LinkStatus::Failed;
    }
}

LinkStatus TcpStream::read(std::string& bytes, Deadline deadline) {
    char chunk[READ_CHUNK_BYTES];
    for (;;) {
        int revents = waitForFd(fd_, POLLIN, deadline);
        if (revents < 0) {
            return fail(errno);
        }
        if (revents == 0) {
            return LinkStatus::TimedOut;
        }
        if (revents & POLLNVAL) {
            return fail(EBADF);
        }
        ssize_t count = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count > 0) {
            bytes.append(chunk, static_cast<std::size_t>(count));
            return LinkStatus::Ok;
        }
        if (count == 0) {
            return LinkStatus::HungUp;  // the peer closed its end
        }
        if (errno == EINTR || errno == EAGAIN) {
            continue;
        }
        return fail(errno);
    }
}

LinkStatus TcpStream::write(std::string_view bytes, Deadline deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer gone is a status here, not SIGPIPE for the program.
        ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN) {
            return fail(errno);
        }
        int revents = waitForFd(fd_, POLLOUT, deadline);
        if (revents < 0) {
            return fail(errno);
        }
        if (revents == 0) {
            return LinkStatus::TimedOut;
        }
        if (revents & (POLLHUP | POLLERR)) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
            errorNumber_ = error;
            return LinkStatus::HungUp;
        }
    }
    return LinkStatus::Ok;
}

}  // namespace qrk
