// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the server allows each client and how long it waits for one.

#include <chrono>
#include <cstddef>

#include "SendQueue.h"

namespace qrk::bridge {

struct ServerLimits {
    // Clients served at once; one more is answered HTTP 503.
    std::size_t maxClients = 16;
    // Connections still in their HTTP upgrade, beyond the clients: each is
    // bounded by the handshake time-out, the number of them by this.
    std::size_t maxPendingConnections = 16;
    // The largest message a client may send (its JSON text), in bytes.
    std::size_t maxClientMessageBytes = 64 * 1024;
    // From the TCP connection to the WebSocket upgrade done, and for the
    // closing handshake.
    std::chrono::milliseconds handshakeTimeout{10'000};
    // A client from which nothing came for this long (not even the answer to
    // the ping sent at half of it) is closed: a client that stopped reading
    // is dropped within it.
    std::chrono::milliseconds idleTimeout{15'000};
    // How long clients get to take their close when the server stops.
    std::chrono::milliseconds closeGrace{1'000};
    // The kernel's send buffer for each client (it doubles the value): fixed,
    // so that a client that stopped reading holds no more than this there,
    // and its falling behind shows in its own queue soon.
    int socketSendBufferBytes = 256 * 1024;
    SendQueueLimits queue;
};

}  // namespace qrk::bridge
