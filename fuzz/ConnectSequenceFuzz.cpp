// SPDX-License-Identifier: Apache-2.0
// The connect sequence on the in-memory line with its virtual clock, against
// a simulated sensor of either class (booted in SCIP 2.0 or 1.1) whose
// answers the script replaces at will: delayed, in pieces, other bytes,
// silence, a hang-up, with any bytes arriving unasked. Properties: the
// session's open and start return within their deadline on the virtual
// clock (no hang), send only QT, SCIP2.0, PP and MD (MD after PP, over the
// field PP gave), fail only with their documented causes and then leave the
// line closed (QT sent where a stream was asked for); once the stream runs,
// every capture passes CaptureChecks, and stopping returns within its own
// deadline, closes the line and sends QT last.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CaptureChecks.h"
#include "ConnectSequence.h"
#include "FuzzSupport.h"
#include "ScipCodec.h"
#include "ScriptedLine.h"
#include "SensorSession.h"

namespace scip = qrk::scip;
using std::chrono::milliseconds;

namespace {

using qrk::CONNECT_BUDGET;
using qrk::STOP_TIMEOUT;
// What the viewer asks for; the in-memory line has no rate to set.
constexpr long BIT_RATE_BPS = 115200;

bool isConnectFailure(qrk::Failure failure) {
    switch (failure) {
        case qrk::Failure::NoReply:
        case qrk::Failure::NotScip2:
        case qrk::Failure::BadParameters:
        case qrk::Failure::StreamRefused:
        case qrk::Failure::LinkLost:
            return true;
        default:
            return false;
    }
}

// MD goes out only once PP has, and at most once.
void checkOrder(const std::vector<std::string>& commands) {
    bool parametersAsked = false;
    int streams = 0;
    for (const std::string& command : commands) {
        parametersAsked |= command == "PP";
        if (command.rfind("MD", 0) == 0) {
            FUZZ_CHECK(parametersAsked);
            ++streams;
        }
    }
    FUZZ_CHECK(streams <= 1);
}

// The session closes the line once stopped, whatever the sensor did, and
// sends QT last unless the line had gone.
void checkStop(fuzz::ScriptedLine& line, qrk::SensorSession& session, qrk::Deadline deadline) {
    const bool lostBefore = session.linkLost();
    (void)session.close(deadline);
    FUZZ_CHECK(line.clock.now() <= deadline.timePoint());
    FUZZ_CHECK(line.sensor.closed());
    FUZZ_CHECK(lostBefore || line.sensor.isHungUp() || line.sensor.commands().back() == "QT");
}

// A failed connect leaves the line closed, and QT last where a stream may
// have been started.
void checkFailedConnect(fuzz::ScriptedLine& line) {
    FUZZ_CHECK(line.sensor.closed());
    const std::vector<std::string>& commands = line.sensor.commands();
    const bool streamAsked =
        std::any_of(commands.begin(), commands.end(),
                    [](const std::string& c) { return c.rfind("MD", 0) == 0; });
    FUZZ_CHECK(!streamAsked || commands.back() == "QT" || line.sensor.isHungUp());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ScriptReader script(data, size);
    fuzz::ScriptedLine line(script.u8());
    // The steps before the first capture set the scene: bytes already on
    // the line (a stream left running), answers, a hang-up.
    for (int steps = 0; steps < fuzz::MAX_STEPS && !script.done(); ++steps) {
        const fuzz::Step step = static_cast<fuzz::Step>(script.u8() % fuzz::STEP_COUNT);
        if (step == fuzz::Step::Capture) {
            break;
        }
        line.play(step, script);
    }

    // As UrgCtrl::connect() does: open, then start, within one budget.
    const qrk::Deadline deadline = qrk::Deadline::after(CONNECT_BUDGET, line.clock);
    qrk::Result<std::unique_ptr<qrk::SensorSession>> opened =
        qrk::SensorSession::open(line.sensor.connection(), BIT_RATE_BPS, deadline, line.clock);
    qrk::Result<qrk::Done> started =
        opened.ok() ? (*opened)->start(deadline) : qrk::Result<qrk::Done>(opened.why());
    FUZZ_CHECK(line.clock.now() <= deadline.timePoint());
    line.checkCommands();
    checkOrder(line.sensor.commands());
    if (!started.ok()) {
        FUZZ_CHECK(isConnectFailure(started.failure()));
        checkFailedConnect(line);
        return 0;
    }
    qrk::SensorSession& session = **opened;
    FUZZ_CHECK(session.pendingBytes() <= qrk::ScipLink::MAX_PENDING_BYTES);

    const qrk::Geometry& geometry = session.geometry();
    FUZZ_CHECK(geometry.stepCount() > 0);
    scip::ScanRequest request;
    request.startStep = geometry.firstStep;
    request.endStep = geometry.lastStep;
    const std::string command = scip::streamCommand(request);
    FUZZ_CHECK(line.sensor.commands().back() == command.substr(0, command.size() - 1));

    fuzz::playScanSteps(script, line, session);
    checkStop(line, session, qrk::Deadline::after(STOP_TIMEOUT, line.clock));
    line.checkCommands();
    checkOrder(line.sensor.commands());
    return 0;
}
