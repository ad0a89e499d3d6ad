// SPDX-License-Identifier: Apache-2.0
#include "PtyTransport.h"

namespace qrk::sim {

namespace {

// Joins a PseudoTerminal to the poll() loop. addWatches() appends two entries, the client watch
// and then the master, and handle() expects `ready` to point at that pair in that order. poll()
// skips a negative descriptor, so NO_FD keeps the master's place while it rests.
constexpr int NO_FD = -1;

}  // namespace

SimResult<std::unique_ptr<PtyTransport>> PtyTransport::open() {
    SimResult<PseudoTerminal> terminal = PseudoTerminal::open();
    if (!terminal.ok()) {
        return terminal.why();
    }
    return std::unique_ptr<PtyTransport>(new PtyTransport(std::move(*terminal)));
}

void PtyTransport::addWatches(std::vector<pollfd>& fds) {
    bool watchMaster = terminal_.isOpen() && !masterResting_;
    fds.push_back({terminal_.clientWatchFd(), POLLIN, 0});
    fds.push_back({watchMaster ? terminal_.masterFd() : NO_FD, POLLIN, 0});
}

TransportEvents PtyTransport::handle(const pollfd* ready, std::string& received) {
    // Clients first: one that closed before another sent something has always
    // been counted out by the time that is answered.
    if (ready[0].revents & POLLIN) {
        terminal_.noteClientsComingAndGoing();
    }
    if (ready[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        bool healthy = terminal_.receive(received);
        // A hang-up or error without data would wake poll() again at once, so the master rests
        // until resumeWatching(). Data read without trouble keeps it watched.
        masterResting_ = !healthy || !(ready[1].revents & POLLIN);
    }
    return {};
}

std::size_t PtyTransport::unreadBytes() const {
    return static_cast<std::size_t>(terminal_.unreadBytes());
}

std::optional<ClientBitRates> PtyTransport::clientBitRates() const {
    return readClientBitRates(terminal_.masterFd());
}

}  // namespace qrk::sim
