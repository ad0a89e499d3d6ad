// SPDX-License-Identifier: Apache-2.0
#pragma once

// The pseudo-terminal that stands in for the sensor's serial port: the
// simulator holds the master, a client opens the slave path.
//
// The simulator also keeps the slave open itself. Without that, the master
// reports POLLHUP (and read() fails with EIO) from the moment a client closes
// the slave until the next one opens it, so poll() could not wait for one.
// Held open, the line behaves as a sensor's does: what is sent while no client
// listens stays queued for the next client, up to the queue's size (about
// 13.5 KiB here); beyond that it is dropped, as by a device whose buffer is
// full.
//
// One more thing differs from a real port: a pty keeps TIOCEXCL (exclusive
// use) for as long as its master is open, while a real port forgets it at its
// last close. A client killed before it could clear the flag would lock every
// later client out (all but root). So the simulator watches the slave's closes
// (inotify) and clears the flag when no other process has it open any more.

#include <string>
#include <string_view>

#include "SimResult.h"

namespace qrk::sim {

class PseudoTerminal {
  public:
    // Opens a master in raw mode (set before the slave can be opened, so no
    // client byte is ever echoed), non-blocking, not inherited by children.
    // Fails with NoTransport.
    static SimResult<PseudoTerminal> open();

    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&&) = delete;
    PseudoTerminal(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    // The path a client opens, e.g. /dev/pts/3.
    const std::string& slavePath() const { return slavePath_; }
    // For poll(); -1 once closed.
    int masterFd() const { return masterFd_; }
    bool isOpen() const { return masterFd_ >= 0; }

    // Appends to `bytes` what the client has sent so far. Does not block.
    // False when the master reports an error other than "nothing to read".
    bool receive(std::string& bytes);

    // Sends as much of `bytes` as the line takes now and drops the rest, as a
    // device with a full buffer does. Does not block. Returns bytes dropped.
    std::size_t send(std::string_view bytes);

    // For poll(): readable when a client has opened or closed the slave.
    int clientWatchFd() const { return watchFd_; }

    // Takes the open and close events waiting on clientWatchFd(); once no
    // client has the slave open any more, clears exclusive use. Does not block.
    void noteClientsComingAndGoing();

    // Bytes sent that no client has read yet.
    int unreadBytes() const;

    // Closes the master and the slave: the client sees a hang-up, as when a
    // sensor is unplugged. Sent bytes not yet read are lost.
    void close();

  private:
    PseudoTerminal(int masterFd, int heldSlaveFd, int watchFd, std::string slavePath);

    int masterFd_;
    int heldSlaveFd_;
    int watchFd_;
    std::string slavePath_;
};

}  // namespace qrk::sim
