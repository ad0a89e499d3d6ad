// The connect sequence on the in-memory line with its virtual clock, against
// a simulated sensor of either class (booted in SCIP 2.0 or 1.1) whose
// answers the script replaces at will: delayed, in pieces, other bytes,
// silence, a hang-up, with any bytes arriving unasked. Properties: the
// sequence returns within its deadline on the virtual clock (no hang), sends
// only QT, SCIP2.0, PP and MD (MD after PP, over the field PP gave), fails
// only with its documented causes, keeps the link's buffer bounded; once the
// stream runs, every capture passes CaptureChecks, and stopping it returns
// within its own deadline.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CaptureChecks.h"
#include "ConnectOnLink.h"
#include "ConnectSequence.h"
#include "FuzzSupport.h"
#include "ScanStream.h"
#include "ScipCodec.h"
#include "ScriptedLine.h"

namespace scip = qrk::scip;
using std::chrono::milliseconds;

namespace {

using qrk::CONNECT_BUDGET;
// What UrgCtrl's destructor gives the stop.
constexpr milliseconds STOP_TIMEOUT(300);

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

void checkStop(fuzz::ScriptedLine& line, qrk::Deadline deadline) {
    (void)qrk::stopStream(line.link, deadline);
    FUZZ_CHECK(line.clock.now() <= deadline.timePoint());
    FUZZ_CHECK(line.sensor.commands().empty() || line.sensor.commands().back() == "QT" ||
               line.link.hungUp());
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

    const qrk::Deadline deadline = qrk::Deadline::after(CONNECT_BUDGET, line.clock);
    qrk::Result<qrk::StreamStart> started = qrk::test::connectOnLink(line.link, deadline);
    FUZZ_CHECK(line.clock.now() <= deadline.timePoint());
    FUZZ_CHECK(line.link.pendingBytes() <= qrk::ScipLink::MAX_PENDING_BYTES);
    line.checkCommands();
    checkOrder(line.sensor.commands());
    if (!started.ok()) {
        FUZZ_CHECK(isConnectFailure(started.failure()));
        // As UrgCtrl does after a failed connect: QT without waiting.
        if (!line.link.hungUp()) {
            checkStop(line, qrk::Deadline::now(line.clock));
        }
        line.checkCommands();
        return 0;
    }

    const qrk::SensorGeometry& geometry = started->geometry;
    FUZZ_CHECK(geometry.stepCount() > 0);
    scip::ScanRequest request;
    request.startStep = geometry.firstStep;
    request.endStep = geometry.lastStep;
    const std::string command = scip::streamCommand(request);
    FUZZ_CHECK(started->echo == command.substr(0, command.size() - 1));
    FUZZ_CHECK(line.sensor.commands().back() == started->echo);

    qrk::ScanStream stream(line.link, geometry, started->echo);
    fuzz::playScanSteps(script, line, stream);
    checkStop(line, qrk::Deadline::after(STOP_TIMEOUT, line.clock));
    line.checkCommands();
    checkOrder(line.sensor.commands());
    return 0;
}
