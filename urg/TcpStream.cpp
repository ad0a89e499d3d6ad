// SPDX-License-Identifier: Apache-2.0
#include "TcpStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include "DeviceAddress.h"
#include "FdWait.h"

namespace qrk {

namespace {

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

// Which of two failures tells the user more: a refusal, a missing interface
// or an unreachable network says where to look, a time-out less so.
int rank(Failure failure) {
    switch (failure) {
        case Failure::ConnectionRefused:
            return 4;
        case Failure::InterfaceMissing:
            return 3;
        case Failure::Unreachable:
            return 2;
        case Failure::ConnectTimedOut:
            return 1;
        default:
            return 0;
    }
}

// An address to try, copied out of the resolver's list.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
    int type = 0;
    int protocol = 0;
};

std::vector<Endpoint> endpointsOf(const addrinfo* list) {
    std::vector<Endpoint> endpoints;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        Endpoint endpoint;
        std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
        endpoint.length = entry->ai_addrlen;
        endpoint.family = entry->ai_family;
        endpoint.type = entry->ai_socktype;
        endpoint.protocol = entry->ai_protocol;
        endpoints.push_back(endpoint);
    }
    return endpoints;
}

// A name lookup running in the resolver's own thread, so that the caller can
// stop waiting for it at its deadline. Two hold it, the caller and the
// resolver's notice of completion; the last to let go frees it, so a lookup
// given up on may end in its own time.
struct NameLookup {
    gaicb request{};
    addrinfo hints{};
    std::string host;
    std::string service;
    std::atomic<int> holders{2};
};

void release(NameLookup* lookup, int holders = 1) {
    if (lookup->holders.fetch_sub(holders) == holders) {
        if (lookup->request.ar_result != nullptr) {
            freeaddrinfo(lookup->request.ar_result);
        }
        delete lookup;
    }
}

void lookupDone(sigval value) {
    release(static_cast<NameLookup*>(value.sival_ptr));
}

// The addresses `host` names. Numbers are taken as they are; a name is asked
// of the system's resolver until `deadline`. Fails with NameNotResolved.
Result<std::vector<Endpoint>> resolve(const std::string& host, const std::string& service,
                                      Deadline deadline) {
    const Clock::TimePoint start = deadline.clock().now();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* numeric = nullptr;
    int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &numeric);
    if (status == 0) {
        std::vector<Endpoint> endpoints = endpointsOf(numeric);
        freeaddrinfo(numeric);
        return endpoints;
    }
    if (status != EAI_NONAME) {
        return failed(Failure::NameNotResolved, gai_strerror(status));
    }
    auto* lookup = new NameLookup();
    lookup->host = host;
    lookup->service = service;
    lookup->hints = hints;
    lookup->hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    sigevent notice{};
    notice.sigev_notify = SIGEV_THREAD;
    notice.sigev_notify_function = lookupDone;
    notice.sigev_value.sival_ptr = lookup;
    status = getaddrinfo_a(GAI_NOWAIT, requests, 1, &notice);
    if (status != 0) {
        release(lookup, 2);  // never started: no notice will come
        return failed(Failure::NameNotResolved, gai_strerror(status));
    }
    while ((status = gai_error(&lookup->request)) == EAI_INPROGRESS && !deadline.passed()) {
        const auto left = std::chrono::nanoseconds(deadline.remaining());
        timespec wait{static_cast<time_t>(left.count() / 1000000000),
                      static_cast<long>(left.count() % 1000000000)};
        gai_suspend(requests, 1, &wait);  // woken by the end, a signal or the time
    }
    if (status == EAI_INPROGRESS) {
        const bool neverRan = gai_cancel(&lookup->request) == EAI_CANCELED;
        release(lookup, neverRan ? 2 : 1);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline.clock().now() - start);
        return failed(Failure::NameNotResolved, "the name resolver gave no answer within " +
                                                    std::to_string(waited.count()) + " ms");
    }
    Result<std::vector<Endpoint>> result =
        status == 0
            ? Result<std::vector<Endpoint>>(endpointsOf(lookup->request.ar_result))
            : Result<std::vector<Endpoint>>(failed(Failure::NameNotResolved, gai_strerror(status)));
    release(lookup);
    return result;
}

// The link-local IPv6 address of `endpoint` as it must be written, when it
// lacks the interface (connect then fails with EINVAL); nothing otherwise.
std::optional<std::string> linkLocalWithoutInterface(const Endpoint& endpoint) {
    if (endpoint.family != AF_INET6) {
        return std::nullopt;
    }
    sockaddr_in6 address{};
    std::memcpy(&address, &endpoint.address, sizeof address);
    if (!IN6_IS_ADDR_LINKLOCAL(&address.sin6_addr) || address.sin6_scope_id != 0) {
        return std::nullopt;
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text);
    return linkLocalExample(text, ntohs(address.sin6_port));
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
    const Clock::TimePoint start = deadline.clock().now();
    Result<std::vector<Endpoint>> endpoints = resolve(host, std::to_string(port), deadline);
    if (!endpoints.ok()) {
        return endpoints.why();
    }
    Failed worst = failed(Failure::OpenFailed, "no address to connect to");
    for (const Endpoint& endpoint : *endpoints) {
        int fd = ::socket(endpoint.family, endpoint.type | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          endpoint.protocol);
        if (fd < 0) {
            worst = failed(Failure::OpenFailed, std::strerror(errno));
            continue;
        }
        int error = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) !=
            0) {
            error = errno == EINPROGRESS || errno == EINTR ? awaitConnected(fd, deadline) : errno;
        }
        if (error == 0) {
            setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
            setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
            setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_S);
            setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_S);
            setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_PROBES);
            return std::unique_ptr<TcpStream>(new TcpStream(fd));
        }
        ::close(fd);
        const std::optional<std::string> scopeless =
            error == EINVAL ? linkLocalWithoutInterface(endpoint) : std::nullopt;
        const Failure why = scopeless ? Failure::InterfaceMissing : classifyConnectError(error);
        if (rank(why) >= rank(worst.failure)) {
            const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline.clock().now() - start);
            worst = failed(why, scopeless                         ? *scopeless
                                : why == Failure::ConnectTimedOut ? std::to_string(waitedMs.count())
                                                                  : std::strerror(error));
        }
        if (deadline.passed()) {
            break;
        }
    }
    return worst;
}

TcpStream::~TcpStream() {
    close();
}

void TcpStream::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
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
            return LinkStatus::SystemError;
    }
}

LinkStatus TcpStream::read(std::string& bytes, Deadline deadline) {
    if (fd_ < 0) {
        return LinkStatus::HungUp;
    }
    char chunk[READ_CHUNK_BYTES];
    for (;;) {
        const int revents = waitToRead(fd_, deadline, wake_);
        if (revents <= 0) {
            return revents == 0 ? LinkStatus::TimedOut : fail(errno);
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
    if (fd_ < 0) {
        return LinkStatus::HungUp;
    }
    LinkStatus status = writeAll(fd_, bytes, deadline, [this](const char* data, std::size_t size) {
        // MSG_NOSIGNAL: a peer gone is a status here, not SIGPIPE for the program.
        return ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    if (status == LinkStatus::SystemError) {
        return fail(errno);
    }
    if (status == LinkStatus::HungUp) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        errorNumber_ = error;
    }
    return status;
}

}  // namespace qrk
