// SPDX-License-Identifier: Apache-2.0
#pragma once

// The sensor on a serial port: a PseudoTerminal as the simulator's transport.
// Clients coming and going change nothing for the sensor, as on a real
// serial line: what it sends while no client listens waits in the line.

#include <memory>
#include <optional>

#include "PseudoTerminal.h"
#include "Transport.h"

namespace qrk::sim {

class PtyTransport : public Transport {
  public:
    // Opens the pseudo-terminal. Fails as PseudoTerminal::open().
    static SimResult<std::unique_ptr<PtyTransport>> open();

    std::string address() const override { return terminal_.slavePath(); }
    void addWatches(std::vector<pollfd>& fds) override;
    TransportEvents handle(const pollfd* ready, std::string& received) override;
    void resumeWatching() override { masterResting_ = false; }
    std::size_t send(std::string_view bytes) override { return terminal_.send(bytes); }
    std::size_t unreadBytes() const override;
    bool isOpen() const override { return terminal_.isOpen(); }
    void unplug() override { terminal_.close(); }
    // Read from the master, which on Linux reports the slave's settings.
    std::optional<ClientBitRates> clientBitRates() const override;

  private:
    explicit PtyTransport(PseudoTerminal terminal) : terminal_(std::move(terminal)) {}

    PseudoTerminal terminal_;
    // Left out of poll() until resumeWatching() once the master reported
    // trouble instead of data.
    bool masterResting_ = false;
};

// The rates the client of the pseudo-terminal `masterFd` has set; nothing
// when they cannot be read. Does not block.
std::optional<ClientBitRates> readClientBitRates(int masterFd);

}  // namespace qrk::sim
