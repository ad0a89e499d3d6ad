// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simulator's event loop: reads commands from the transport and answers
// them, sends a stream's scan replies as each scan completes, and stops on a
// signal, when the --exec command ends, or after an unplug.
//
// On a modelled RS-232 line (--bit-rate) it also plays the line: replies go
// out at its pace (Outbox), what a client sends while its port is set to
// another rate than the sensor's is line noise and is dropped, together with
// any command half received, and what the sensor sends meanwhile reaches the
// client as noise (LineNoise). A change of rate by SS or RS applies once the
// reply of that command has gone out at the old rate.
//
// The motor turns on the sensor's clock (the unit's SensorClock), so a
// turn lasts a scan period of the sensor's time. A scan's reply departs as
// its turn ends, or later by its --send-jitter delay (ScanDepartures); every
// scan reply that goes out (damaged or not) is written to the --truth-log.
// A unit whose stream has a pace of its own (a recording played) has its
// scans depart at their due times instead, the jitter added the same way.
//
// It waits in ppoll() for a command, a signal, the end of the current scan or
// the next bytes due on the line, whichever comes first: it never spins.

#include <chrono>
#include <cstdint>
#include <optional>

#include "CommandLog.h"
#include "CommandSplitter.h"
#include "ExecChild.h"
#include "FaultInjector.h"
#include "LineNoise.h"
#include "Outbox.h"
#include "ScanDepartures.h"
#include "SensorUnit.h"
#include "StopSignals.h"
#include "Transport.h"
#include "TruthLog.h"

namespace qrk::sim {

struct SimLoopParts {
    Transport& transport;
    SensorUnit& responder;
    FaultInjector& faults;
    programs::StopSignals& signals;
    CommandLog* log = nullptr;               // null: no --log
    ExecChild* execChild = nullptr;          // null: no --exec
    std::chrono::microseconds scanPeriod{};  // in the sensor's time
    std::chrono::steady_clock::time_point
        start;                               // when scan 0 began, the sensor clock at its offset
    std::optional<long> lineBitRateBps;      // nothing: no RS-232 line is modelled
    TruthLog* truthLog = nullptr;            // null: no --truth-log
    std::chrono::microseconds sendJitter{};  // the longest delay of a scan's departure
    std::uint64_t seed = 1;                  // draws the delays
};

class SimLoop {
  public:
    // After a stop signal, how long the --exec command gets to end by itself.
    static constexpr std::chrono::milliseconds CHILD_STOP_GRACE{2000};
    // After unplug-after's last scan reply has gone out, how long a client
    // gets to read it before the line is closed (closing drops what is still
    // queued).
    static constexpr std::chrono::milliseconds UNPLUG_DRAIN_LIMIT{1000};

    explicit SimLoop(SimLoopParts parts)
        : parts_(parts), outbox_(parts.lineBitRateBps), departures_(parts.sendJitter, parts.seed) {}

    // Runs until the simulator is to exit; returns its exit status: the
    // command's with --exec, else 0.
    int run();

  private:
    using Clock = std::chrono::steady_clock;

    SinceStart sinceStart(Clock::time_point now) const;
    // The host instant at which turn `turn` begins.
    Clock::time_point turnStart(long turn) const;
    // Scan `scanIndex` as the truth log names it.
    ScanStamp stampOf(long scanIndex) const;
    // What the outbox tells as the reply of `scan` begins to go out: nothing
    // without a truth log.
    Outbox::BeginListener truthRecorder(const ScanStamp& scan);
    // Holds the paced scans due by `now` for their departure.
    void holdPacedScans(Clock::time_point now);
    // Queues the scans whose departure is due by `now`.
    void departDueScans(Clock::time_point now);
    // Takes bytes from the client: commands, or noise on a line at another rate.
    void takeIn(const std::string& bytes, Clock::time_point now);
    void serveCommands(Clock::time_point now);
    // Sends what the line has carried by `now`.
    void flush(Clock::time_point now);
    // The sensor as its client's connection closes.
    void forgetClient();
    // True when the line has been closed for the unplug.
    bool unplugIfDue(Clock::time_point now);

    SimLoopParts parts_;
    CommandSplitter splitter_;
    Outbox outbox_;
    ScanDepartures departures_;
    LineNoise noise_;
    std::optional<Clock::time_point> unplugDeadline_;
    long pacedScansHeld_ = 0;  // numbers the paced scans for their jitter
};

}  // namespace qrk::sim
