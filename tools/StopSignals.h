// SPDX-License-Identifier: Apache-2.0
#pragma once

// The signals the simulator acts on, taken as events from a file descriptor
// (signalfd) instead of handlers: SIGINT, SIGTERM and SIGHUP ask it to stop,
// SIGCHLD tells it the --exec command has ended. Created before anything else,
// so a signal that comes early is kept until the event loop reads it.

namespace qrk::sim {

class StopSignals {
  public:
    // Blocks the signals and opens the descriptor; -1 from fd() on failure.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable (POLLIN) when a signal is waiting.
    int fd() const { return fd_; }

    // The next waiting signal's number, or 0 when none is waiting. Does not block.
    int take();

  private:
    int fd_;
};

}  // namespace qrk::sim
