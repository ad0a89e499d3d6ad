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
constexpr long CLOCK_RANGE_MS = qrk::scip::TIMESTAMP_MODULO_MS;
constexpr int FINAL_CAPTURES = 4;

long positiveModulo(long value, long modulo) {
    long rest = value % modulo;
    return rest < 0 ? rest + modulo : rest;
}

}  // namespace

// Every stamp is the raw clock value plus the wraps counted so far, and a
// wrap is only ever counted, never taken back: from one capture to the next
// the time moves as the raw clock did plus zero or more whole ranges. That
// is all that holds between captures, which take the newest scan and pass
// over the ones between; how each single step is read (a wrap, a restart, a
// jump) is shown by the stream's own tests.
void CaptureChecks::checkStamp(long stampMs) {
    FUZZ_CHECK(stampMs >= 0);
    if (haveStamp_) {
        const long stepMs = stampMs - lastStampMs_;
        const long rawStepMs =
            positiveModulo(stampMs, CLOCK_RANGE_MS) - positiveModulo(lastStampMs_, CLOCK_RANGE_MS);
        const long wrapsMs = stepMs - rawStepMs;
        FUZZ_CHECK(wrapsMs >= 0 && positiveModulo(wrapsMs, CLOCK_RANGE_MS) == 0);
    }
    haveStamp_ = true;
    lastStampMs_ = stampMs;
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
