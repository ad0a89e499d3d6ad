// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the sensor's bytes travel over: the pseudo-terminal of a sensor on a
// serial port (PtyTransport) or the TCP port of an Ethernet one
// (TcpTransport). The event loop waits in poll() on the descriptors a
// transport names and hands back what poll() saw; nothing here blocks.

#include <poll.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrk::sim {

// The rates a client's serial port is set to, in bit/s.
struct ClientBitRates {
    long sendsBps = 0;  // what it sends at
    long hearsBps = 0;  // what it receives at
};

// What handle() saw happen, beyond bytes.
struct TransportEvents {
    bool clientLeft = false;  // the client's connection closed (TCP only)
};

class Transport {
  public:
    virtual ~Transport() = default;

    // What a client names to reach the sensor, and what --exec passes on in
    // URG_DEVICE: the slave's path, or HOST:PORT.
    virtual std::string address() const = 0;

    // Appends the descriptors to wait on, with the events wanted.
    virtual void addWatches(std::vector<pollfd>& fds) = 0;

    // Handles what poll() reported for the descriptors addWatches() appended,
    // `ready` pointing at the first of them; appends the client's bytes to
    // `received`.
    virtual TransportEvents handle(const pollfd* ready, std::string& received) = 0;

    // Watches again a descriptor that handle() left out because it reported
    // trouble instead of data. The loop calls it once a scan, so a hang-up
    // can never make it spin.
    virtual void resumeWatching() {}

    // Sends as much of `bytes` as the link takes now and drops the rest, as a
    // device with a full buffer does. With no client, a pseudo-terminal keeps
    // them in the line for the next one and a TCP port drops them all. Does
    // not block. Returns the bytes dropped.
    virtual std::size_t send(std::string_view bytes) = 0;

    // Bytes sent that the client has not taken yet.
    virtual std::size_t unreadBytes() const = 0;

    // False once unplugged.
    virtual bool isOpen() const = 0;

    // The sensor is unplugged: the client sees its link end, and nobody can
    // reach the sensor any more. Bytes not yet taken are lost.
    virtual void unplug() = 0;

    // The rates the client has set its port to, where the link has any (a
    // pseudo-terminal); nothing otherwise.
    virtual std::optional<ClientBitRates> clientBitRates() const { return std::nullopt; }
};

}  // namespace qrk::sim
