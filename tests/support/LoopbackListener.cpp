// SPDX-License-Identifier: Apache-2.0
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qrk::test {

namespace {

// Runs a small TCP server on loopback that misbehaves in a chosen way. start() stores the
// behaviour and replies, then binds and listens; NeverAccepts and Silent need nothing but the
// kernel's connection queue, while the others get a thread. That thread loops in serve(), holds at
// most one client and hands its input to answer(), where false ends the connection. The members it
// reads are set before it starts and stay unchanged while it runs, so there is no lock.
constexpr std::size_t READ_CHUNK_BYTES = 4096;

// A socket bound to a free port of 127.0.0.1; -1 on failure.
int boundSocket(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which asks the kernel to pick a free one; getsockname() then reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A blocking connect. The kernel completes it from the listener's queue, so it returns even though
// nobody calls accept.
int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<LoopbackListener> LoopbackListener::startScripted(
    std::map<std::string, std::string> replies, std::string closeAfter) {
    return start(Behaviour::Scripted, {}, std::move(replies), std::move(closeAfter));
}

std::unique_ptr<LoopbackListener> LoopbackListener::start(Behaviour behaviour, std::string answer) {
    return start(behaviour, std::move(answer), {}, {});
}

std::unique_ptr<LoopbackListener> LoopbackListener::start(
    Behaviour behaviour, std::string answer, std::map<std::string, std::string> replies,
    std::string closeAfter) {
    // Owned from the start, so each early return below runs the destructor, which closes whatever
    // has been opened by then.
    std::unique_ptr<LoopbackListener> listener(new LoopbackListener());
    listener->behaviour_ = behaviour;
    listener->answer_ = std::move(answer);
    listener->replies_ = std::move(replies);
    listener->closeAfter_ = std::move(closeAfter);
    // The two start-up commands become a script. Anything else is missing from the map, which
    // makes answer() return false and so closes the connection.
    if (behaviour == Behaviour::ClosesAfterStart) {
        listener->replies_ = {{"QT", "QT\n00P\n\n"}, {"SCIP2.0", "SCIP2.0\n0Ee\n\n"}};
    }
    listener->listenFd_ = boundSocket(listener->port_);
    // A backlog of 0 holds one finished connection, which the filler takes:
    // the kernel then drops every new connection's first packet.
    const int backlog = behaviour == Behaviour::NeverAccepts ? 0 : 4;
    if (listener->listenFd_ < 0 || listen(listener->listenFd_, backlog) != 0) {
        return nullptr;
    }
    if (behaviour == Behaviour::NeverAccepts) {
        // Held in the object to the end, because the queue must stay full for later connections to
        // stall.
        listener->fillerFd_ = connectTo(listener->port_);
        return listener->fillerFd_ < 0 ? nullptr : std::move(listener);
    }
    if (behaviour == Behaviour::Silent) {
        return listener;  // the kernel completes connections nobody accepts
    }
    // Must exist before the thread starts: serve() polls its read end from the first round.
    if (pipe2(listener->stopPipe_, O_CLOEXEC) != 0) {
        return nullptr;
    }
    // The raw pointer stays valid: handing over the unique_ptr does not move the object, and the
    // destructor joins the thread before the members go.
    listener->server_ = std::thread([raw = listener.get()] { raw->serve(); });
    return listener;
}

std::string LoopbackListener::refusingAddress() {
    int port = 0;
    int fd = boundSocket(port);
    if (fd >= 0) {
        close(fd);
    }
    return "127.0.0.1:" + std::to_string(port);
}

std::string LoopbackListener::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Reads once per call, since poll has reported only that one read will not block. End of stream
// and a read error both give false.
bool LoopbackListener::answer(int client, std::string& received) {
    char chunk[READ_CHUNK_BYTES];
    const ssize_t count = read(client, chunk, sizeof chunk);
    if (count <= 0) {
        return false;
    }
    // One answer per read, not per command: two commands that arrive together get a single answer.
    if (behaviour_ == Behaviour::Answers) {
        return write(client, answer_.data(), answer_.size()) ==
               static_cast<ssize_t>(answer_.size());
    }
    received.append(chunk, static_cast<std::size_t>(count));
    // TCP keeps no command boundaries, so a read may bring several commands or part of one. With
    // "QT" scripted, "QT\nSC" answers QT and leaves "SC" in `received` for the next call.
    for (std::size_t end; (end = received.find('\n')) != std::string::npos;) {
        const std::string command = received.substr(0, end);
        received.erase(0, end + 1);
        const auto reply = replies_.find(command);
        // The order matters: the reply is written before the comparison with closeAfter_, so the
        // closing command still gets its answer. A short write counts as a failure.
        if (reply == replies_.end() ||
            write(client, reply->second.data(), reply->second.size()) !=
                static_cast<ssize_t>(reply->second.size()) ||
            command == closeAfter_) {
            return false;
        }
    }
    return true;
}

void LoopbackListener::serve() {
    int client = -1;
    std::string received;  // from `client`, not yet a whole command
    for (;;) {
        // Rebuilt each round because `client` changes. Without a client only the first two entries
        // are polled, and the third keeps its revents of 0.
        pollfd watched[3] = {
            {stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
        if (poll(watched, client >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[0].revents != 0) {
            break;
        }
        if (watched[1].revents & POLLIN) {
            int accepted = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A surplus connection is accepted and then closed, so it does not sit in the queue
            // and wake poll again and again.
            if (accepted >= 0 && (behaviour_ == Behaviour::ClosesAtOnce || client >= 0)) {
                close(accepted);  // one client at a time, as a sensor
            } else if (accepted >= 0) {
                client = accepted;
                received.clear();
            }
        }
        // A client accepted in this round still has revents 0 here and is first read in the next.
        // Hang-ups and errors count too: left unhandled, they would make poll return at once for
        // ever.
        if (client >= 0 && watched[2].revents != 0 && !answer(client, received)) {
            close(client);
            client = -1;
        }
    }
    if (client >= 0) {
        close(client);
    }
}

// The byte in the pipe wakes a poll that has no timeout. Descriptors are closed only after the
// join, so the thread never polls a number that has been closed or reused.
LoopbackListener::~LoopbackListener() {
    if (server_.joinable()) {
        const ssize_t woken = write(stopPipe_[1], "x", 1);
        (void)woken;
        server_.join();
    }
    for (int fd : {listenFd_, fillerFd_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace qrk::test
