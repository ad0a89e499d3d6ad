// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simulated sensor's SCIP side: one command in, the reply bytes out, and
// the replies of a running MD/MS stream scan by scan. Pure: time comes in as
// the time since the simulator started, scenes as a Scene; no I/O.
//
// Choices where the protocol leaves the behaviour open:
// - SCIP2.0 in SCIP 2.0 mode is an unknown command (0E).
// - A unit booted in SCIP 1.1 answers every other command with its echo and
//   the one-byte status "E" (no sum), then the empty line: a 1.1-style
//   refusal that no 2.0 parser takes for a success.
// - In TM adjust mode only TM, QT and RS are served; other commands get 0B.
// - Values above what GS/MS's two characters carry are sent as 4095.
// - A new MD/MS replaces a running stream.
// - Intensity and echo commands on a model without them: 0E, as any
//   unknown symbol (or, wedged, silence from then on).
// - A stream sends every scan that ends after its command arrived.
// - Two commands of the same type sent together are both served.
// - SS checks its digits (01), then whether the unit takes SS at all (04),
//   then the rate against the model's list (02: 38400 on a model without it
//   too), then whether it is already set (03).
// - SS and RS change the rate at once here; a line that models the rate
//   applies it once their reply has gone out at the old one.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ScanReply.h"
#include "Scene.h"
#include "SensorClock.h"
#include "SensorModel.h"
#include "SensorUnit.h"

namespace qrk::sim {

// How the unit is found at start, beyond what its model fixes.
struct UnitSetup {
    bool bootsInScip1 = false;  // serves only the switch to 2.0 until it is sent
    long bitRateBps = scip::POWER_UP_BIT_RATE_BPS;  // the RS-232 rate it sits at
    bool refusesBitRate = false;                    // answers every SS with 04
    SensorClock clock{};  // its counter's start value and its oscillator's rate
    // On a model without the intensity and echo commands: one of them leaves
    // the unit silent for good.
    bool wedgedByIntensity = false;
    bool refusesFirstIntensity = false;  // answers the first such command 0E
};

class ScipResponder : public SensorUnit {
  public:
    // `scene` must outlive the responder.
    ScipResponder(const SensorModel& model, const Scene& scene, const UnitSetup& setup);

    // The reply to `command` (its terminator removed), received at `now`.
    Response respond(std::string_view command, SinceStart now) override;

    // To be called once for each scan as it completes, in order. The stream's
    // reply for scan `scanIndex`, or nothing when no stream runs or the
    // interval leaves this scan out. A finite stream switches the laser off
    // after its last scan.
    std::optional<std::string> scanReply(long scanIndex) override;

    // Makes the body of scan `scanIndex` of the running stream now, so that
    // scanReply() has it at once when the scan's turn ends: a sensor's reply
    // leaves the moment its turn is over, and the scene takes its time to
    // cast. Changes nothing a client could see; does nothing when no stream
    // runs.
    void prepareScan(long scanIndex) const override;

    // The number, from 1 in each stream, of the scan the last reply of
    // scanReply() carried; 0 before the first.
    int lastStreamScanNumber() const override { return lastStreamScanNumber_; }

    // As QT does, without a reply: for a client whose connection has closed.
    void stopMeasuring() override;

    bool laserOn() const { return laserOn_; }
    // An MD/MS stream runs.
    bool streaming() const override { return stream_.has_value(); }
    // The sensor's clock; its rate, and so the motor's, never changes.
    const SensorClock& clock() const override { return clock_; }
    // The stamp of scan `scanIndex` as sent: the counter's reading when the
    // scan began, at step 0.
    long scanWireTimestampMs(long scanIndex) const override;
    // The RS-232 rate, as II shows it: the power-up rate until SS or RS changes it.
    long bitRateBps() const override { return bitRate_; }

  private:
    struct Command;
    struct Stream {
        scip::ScanRequest request;
        std::string echo;  // the MD/MS command as received
        int sent = 0;
        int toSkip = 0;  // scans still to leave out before the next one is sent
    };

    Response dispatch(const Command& command, SinceStart now);
    Response parameters(const Command& command, SinceStart now);
    Response version(const Command& command, SinceStart now);
    Response status(const Command& command, SinceStart now);
    Response laserOnCommand(const Command& command, SinceStart now);
    Response quit(const Command& command, SinceStart now);
    Response reset(const Command& command, SinceStart now);
    Response timeAdjust(const Command& command, SinceStart now);
    Response bitRate(const Command& command, SinceStart now);
    Response motorSpeed(const Command& command, SinceStart now);
    Response sensitivity(const Command& command, SinceStart now);
    Response faultSimulation(const Command& command, SinceStart now);
    Response singleScan(const Command& command, SinceStart now);
    Response startStream(const Command& command, SinceStart now);
    // The refusal of a scan command whose steps carry more than the model
    // offers, or carry it for the first time under refuse-first-intensity;
    // nothing when it is served.
    std::optional<Response> refusal(const Command& command, scip::StepValues values);

    // The sensor clock's reading at `now`, as sent: 24-bit milliseconds.
    long wireClockMs(SinceStart now) const;
    std::string scanBodyFor(long scanIndex, const scip::ScanRequest& request) const;

    SensorModel model_;
    const Scene& scene_;
    bool inScip1_;
    bool refusesBitRate_;
    bool wedgedByIntensity_;
    bool refusesNextIntensity_;
    bool wedged_ = false;
    bool laserOn_ = false;
    bool adjustMode_ = false;
    bool highSensitivity_ = false;
    SensorClock clock_;  // RS restarts its counter
    long bitRate_;
    int motorSpeedLevel_ = 0;
    std::optional<Stream> stream_;
    // A scan's body made ahead of its turn's end (prepareScan()).
    struct PreparedBody {
        long scanIndex;
        scip::ScanRequest request;
        std::string body;
    };
    mutable std::optional<PreparedBody> prepared_;
    int lastStreamScanNumber_ = 0;  // kept when a finite stream ends with it
};

}  // namespace qrk::sim
