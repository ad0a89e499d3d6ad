// The scan stream on the in-memory line with its virtual clock: a stream the
// simulated sensor has started, then whatever the script makes arrive (the
// simulator's scans whole or in pieces, scans with chosen time stamps,
// damaged scans, any bytes, gaps, a hang-up) between captures. Properties,
// checked at every capture (CaptureChecks): it returns within its bound on
// the virtual clock (no hang), a scan has one range per step, a failure is
// NoScan, NoValidScan or LinkLost and comes no sooner than its pace, time
// stamps follow the sensor's clock, and the link's buffer stays bounded. A
// stream never sends a command.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "CaptureChecks.h"
#include "FuzzSupport.h"
#include "ScanStream.h"
#include "ScipCodec.h"
#include "ScriptedLine.h"
#include "SensorGeometry.h"

namespace scip = qrk::scip;

namespace {

// Long enough for the simulator's replies, which come at once.
constexpr std::chrono::milliseconds SETUP_REPLY_TIMEOUT(400);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ScriptReader script(data, size);
    fuzz::ScriptedLine line(script.u8() & fuzz::SETUP_C270);

    // The stream as the connect sequence leaves it: PP read, MD acknowledged.
    const qrk::Deadline setupDeadline = qrk::Deadline::after(SETUP_REPLY_TIMEOUT, line.clock);
    line.link.send("PP\n", setupDeadline);
    qrk::Result<scip::Reply> parameters =
        line.link.awaitReply("PP", scip::BodyKind::Fields, setupDeadline);
    FUZZ_CHECK(parameters.ok());
    qrk::Result<qrk::SensorGeometry> geometry =
        qrk::geometryFromFields(scip::parseFields(parameters->body));
    FUZZ_CHECK(geometry.ok());
    scip::ScanRequest request;
    request.startStep = geometry->firstStep;
    request.endStep = geometry->lastStep;
    const std::string command = scip::streamCommand(request);
    const std::string echo = command.substr(0, command.size() - 1);
    line.link.send(command, setupDeadline);
    FUZZ_CHECK(line.link.awaitReply(echo, scip::BodyKind::Data, setupDeadline).ok());
    const std::size_t setupCommands = line.sensor.commands().size();

    qrk::ScanStream stream(line.link, *geometry, echo);
    fuzz::playScanSteps(script, line, stream);
    FUZZ_CHECK(line.sensor.commands().size() == setupCommands);
    return 0;
}
