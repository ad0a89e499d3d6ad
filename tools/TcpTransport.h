// SPDX-License-Identifier: Apache-2.0
#pragma once

// The sensor on Ethernet: a TCP port that serves one client at a time, as the
// real units do. A client that connects while another is served is accepted
// and closed at once: the kernel completes every handshake before accept(),
// so refusing is not possible per client, and a prompt close tells that
// client more than a connection that never answers.
//
// When the client's connection closes, the sensor stops measuring, as on QT
// (laser off, stream ended): the protocol leaves open whether a unit does,
// and the next client starts cleanly with the QT every client sends first.
// The loop does that on TransportEvents::clientLeft; the SCIP mode and the
// rest of the sensor's state stay as they were.
//
// unplug() resets the client's connection (an RST, not an orderly close) and
// closes the listening socket, so the port refuses from then on.
//
// Every fault works over TCP, scip1 too, although units on Ethernet have no
// SCIP 1.1 mode: it tests a client's handling of that reply on either link.
// stream-on-open runs its stream before the first client connects, as one
// left by a client whose connection the sensor never saw close.

#include <memory>

#include "SimOptions.h"
#include "SimResult.h"
#include "Transport.h"

namespace qrk::sim {

class TcpTransport : public Transport {
  public:
    // Listens on `endpoint`. Fails with NoTransport: the host does not
    // resolve, or nothing can listen there.
    static SimResult<std::unique_ptr<TcpTransport>> open(const TcpEndpoint& endpoint);

    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    // The address listened on, numeric: "127.0.0.1:10940", "[::1]:10940".
    std::string address() const override { return address_; }
    void addWatches(std::vector<pollfd>& fds) override;
    TransportEvents handle(const pollfd* ready, std::string& received) override;
    std::size_t send(std::string_view bytes) override;
    std::size_t unreadBytes() const override;
    bool isOpen() const override { return listenFd_ >= 0; }
    void unplug() override;

  private:
    TcpTransport(int listenFd, std::string address) : listenFd_(listenFd), address_(address) {}
    // Takes every connection waiting: the first becomes the client when there
    // is none, the others are closed.
    void acceptWaiting();
    // False once the client has gone (its connection is then closed).
    bool receive(std::string& received);
    void dropClient();

    int listenFd_;
    int clientFd_ = -1;
    std::string address_;
};

}  // namespace qrk::sim
