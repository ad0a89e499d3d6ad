// SPDX-License-Identifier: Apache-2.0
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
#include <memory>

#include "CaptureChecks.h"
#include "ConnectSequence.h"
#include "FuzzSupport.h"
#include "ScriptedLine.h"
#include "SensorSession.h"

namespace {

// What a program asks for; the in-memory line has no rate to set.
constexpr long SETUP_BIT_RATE_BPS = 115200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ScriptReader script(data, size);
    fuzz::ScriptedLine line(script.u8() & fuzz::SETUP_C270);

    // The stream as a program starts it, on a sensor that answers as the
    // simulator does.
    const qrk::Deadline setupDeadline = qrk::Deadline::after(qrk::CONNECT_BUDGET, line.clock);
    qrk::Result<std::unique_ptr<qrk::SensorSession>> session = qrk::SensorSession::open(
        line.sensor.connection(), SETUP_BIT_RATE_BPS, setupDeadline, line.clock);
    FUZZ_CHECK(session.ok());
    FUZZ_CHECK((*session)->start(setupDeadline).ok());
    const std::size_t setupCommands = line.sensor.commands().size();

    fuzz::playScanSteps(script, line, **session);
    FUZZ_CHECK(line.sensor.commands().size() == setupCommands);
    return 0;
}
