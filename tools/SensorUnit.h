// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the event loop serves as the sensor: commands in, replies out, and a
// stream's scans, either one per turn of the unit's own motor (scanReply) or
// at a pace of their own (a recording's, takePacedScans). The simulated
// sensor (ScipResponder) and a recorded one (RecordingResponder) are both.
// Pure: time comes in as the time since the simulator started.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SensorClock.h"

namespace qrk::sim {

// What the unit sends back for one command.
struct Response {
    std::string bytes;         // empty: nothing is sent
    bool carriesScan = false;  // a GD/GS reply with scan data
    long scanIndex = 0;        // with carriesScan: the scan it carries
};

// A stream scan that goes out at a time of its own.
struct PacedScan {
    std::string reply;
    SinceStart dueAt{0};  // when it is to leave
};

// The paced scans due, and what the user is to be told (one line each, for
// stderr after "urg-sim: ").
struct PacedScans {
    std::vector<PacedScan> scans;
    std::vector<std::string> notices;
};

class SensorUnit {
  public:
    virtual ~SensorUnit() = default;

    // The reply to `command` (its terminator removed), received at `now`.
    virtual Response respond(std::string_view command, SinceStart now) = 0;

    // To be called once for each turn of the motor as it completes, in
    // order: the stream's reply for scan `scanIndex`, or nothing.
    virtual std::optional<std::string> scanReply(long scanIndex) = 0;

    // Makes ready the reply of turn `scanIndex` ahead of its end, so that
    // scanReply() has it at once; changes nothing a client could see.
    virtual void prepareScan(long /*scanIndex*/) const {}
    // The number (from 1) within its stream of the scan scanReply() gave
    // last, for a fault that drops every n-th; 0 for a unit without turns.
    virtual int lastStreamScanNumber() const { return 0; }

    // The scans of a stream with a pace of its own due by `now`, in order;
    // and when the next one is due (nothing: none is).
    virtual PacedScans takePacedScans(SinceStart /*now*/) { return {}; }
    virtual std::optional<SinceStart> nextPacedScan() const { return std::nullopt; }

    // As QT does, without a reply: for a client whose connection has closed.
    virtual void stopMeasuring() = 0;

    // An MD/MS stream runs.
    virtual bool streaming() const = 0;
    // The clock the motor turns on.
    virtual const SensorClock& clock() const = 0;
    // The stamp of scan `scanIndex` of the motor's turns as sent.
    virtual long scanWireTimestampMs(long scanIndex) const = 0;
    // The RS-232 rate: the power-up rate until SS or RS changes it.
    virtual long bitRateBps() const = 0;
};

}  // namespace qrk::sim
