// SPDX-License-Identifier: Apache-2.0
#include "CaptureChecks.h"

#include <algorithm>
#include <chrono>

#include "FuzzSupport.h"
#include "ScipCodec.h"

namespace fuzz {

namespace {

using std::chrono::milliseconds;

// Once the link is gone a failure takes this long, whatever the period.
constexpr milliseconds DEAD_LINK_PACE(150);
constexpr int FINAL_CAPTURES = 4;

}  // namespace

// A stamp is the raw clock value plus 2^24 ms for every wrap counted, never
// negative. Which steps are wraps, restarts or jumps is SensorTimeline's to
// say, from the host's time as well as the stamps; its tests hold the cases.
void CaptureChecks::checkStamp(long stampMs) {
    FUZZ_CHECK(stampMs >= 0);
}

void CaptureChecks::capture() {
    const qrk::Clock::TimePoint start = line_.clock.now();
    qrk::Result<qrk::Scan> scan = session_.capture();
    const qrk::Clock::Duration took = line_.clock.now() - start;
    const qrk::Clock::Duration longest =
        std::max<qrk::Clock::Duration>(session_.noScanTimeout(), DEAD_LINK_PACE);

    FUZZ_CHECK(took >= qrk::Clock::Duration::zero() && took <= longest);
    FUZZ_CHECK(session_.pendingBytes() <= qrk::ScipLink::MAX_PENDING_BYTES);
    if (scan.ok()) {
        FUZZ_CHECK(!lost_);  // what came before a hang-up is handed out before it is reported
        FUZZ_CHECK(took <= session_.noScanTimeout());
        FUZZ_CHECK(scan->rangesMm.size() ==
                   static_cast<std::size_t>(session_.geometry().stepCount()));
        for (long rangeMm : scan->rangesMm) {
            FUZZ_CHECK(rangeMm >= 0 && rangeMm <= qrk::scip::LARGEST_RANGE_MM);
        }
        checkStamp(static_cast<long>(scan->sensorTime.time_since_epoch().count()));
        return;
    }
    if (scan.failure() == qrk::Failure::LinkLost) {
        FUZZ_CHECK(took >= DEAD_LINK_PACE);
        lost_ = true;
        return;
    }
    FUZZ_CHECK(scan.failure() == qrk::Failure::NoScan ||
               scan.failure() == qrk::Failure::NoValidScan);
    FUZZ_CHECK(!lost_);  // once lost, always lost
    FUZZ_CHECK(took >= session_.geometry().scanPeriod());
}

void playScanSteps(ScriptReader& script, ScriptedLine& line, qrk::SensorSession& session) {
    CaptureChecks checks(line, session);
    for (int steps = 0; steps < MAX_STEPS && !script.done(); ++steps) {
        const Step step = static_cast<Step>(script.u8() % STEP_COUNT);
        if (step == Step::Capture) {
            checks.capture();
        } else {
            line.play(step, script);
        }
    }
    for (int i = 0; i < FINAL_CAPTURES; ++i) {
        checks.capture();
    }
}

}  // namespace fuzz
