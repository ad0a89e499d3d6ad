#pragma once

// The simulator's event loop: reads commands from the pseudo-terminal and
// answers them, sends a stream's scan replies as each scan completes, and
// stops on a signal, when the --exec command ends, or after an unplug.
//
// It waits in poll() for a command, a signal or the end of the current scan,
// whichever comes first: it never spins.

#include <chrono>

#include "CommandLog.h"
#include "CommandSplitter.h"
#include "ExecChild.h"
#include "FaultInjector.h"
#include "PseudoTerminal.h"
#include "ScipResponder.h"
#include "StopSignals.h"

namespace qrk::sim {

struct SimLoopParts {
    PseudoTerminal& terminal;
    ScipResponder& responder;
    FaultInjector& faults;
    StopSignals& signals;
    CommandLog* log = nullptr;       // null: no --log
    ExecChild* execChild = nullptr;  // null: no --exec
    std::chrono::microseconds scanPeriod{};
    std::chrono::steady_clock::time_point start;  // when scan 0 began and the sensor clock read 0
};

class SimLoop {
  public:
    // After a stop signal, how long the --exec command gets to end by itself.
    static constexpr std::chrono::milliseconds CHILD_STOP_GRACE{2000};
    // After unplug-after's last scan reply, how long a client gets to read it
    // before the line is closed (closing drops what is still queued).
    static constexpr std::chrono::milliseconds UNPLUG_DRAIN_LIMIT{1000};

    explicit SimLoop(SimLoopParts parts) : parts_(parts) {}

    // Runs until the simulator is to exit; returns its exit status: the
    // command's with --exec, else 0.
    int run();

  private:
    using Clock = std::chrono::steady_clock;

    SinceStart sinceStart(Clock::time_point now) const;
    void serveCommands(Clock::time_point now);
    void send(const std::string& reply, bool carriesScan);
    // True when the line has been closed for the unplug.
    bool unplugIfDue(Clock::time_point now);

    SimLoopParts parts_;
    CommandSplitter splitter_;
    std::optional<Clock::time_point> unplugDeadline_;
};

}  // namespace qrk::sim
