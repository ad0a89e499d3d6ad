// SPDX-License-Identifier: Apache-2.0
#include "RecordedScene.h"

#include <algorithm>

namespace qrk::sim {

namespace {

// Holds one decoded scan spread over single steps and returns it for whichever scan index is
// asked. show() parses a recorded reply, decodes it as the recorded request prescribes, and copies
// each value onto its steps through copyStep(). The echo arrays have ECHO_SLOTS places per step,
// so slot s of step n lies at n * ECHO_SLOTS + s.
constexpr std::size_t ECHO_SLOTS = scip::MAX_ECHOES;

// `steps` steps from 0, each without an echo.
scip::ScanData emptySteps(std::size_t steps) {
    scip::ScanData data;
    data.values.assign(steps, NO_ECHO_CODE);
    data.intensities.assign(steps, 0);
    data.echoRanges.assign(steps * ECHO_SLOTS, 0);
    data.echoIntensities.assign(steps * ECHO_SLOTS, 0);
    // A step without an echo still counts one, whose range is NO_ECHO_CODE in the first slot.
    data.echoCounts.assign(steps, 1);
    for (std::size_t step = 0; step < steps; ++step) {
        data.echoRanges[step * ECHO_SLOTS] = NO_ECHO_CODE;
    }
    return data;
}

// Step `step` of `into` takes value `k` of `scan`, read as `values` asked.
void copyStep(const scip::ScanData& scan, std::size_t k, scip::StepValues values, std::size_t step,
              scip::ScanData& into) {
    into.values[step] = scan.values[k];
    // A scan with fewer intensities than ranges leaves the 0 of emptySteps() in place.
    if (scip::carriesIntensity(values) && k < scan.intensities.size()) {
        into.intensities[step] = scan.intensities[k];
    }
    if (scip::carriesEchoes(values) && k < scan.echoCounts.size()) {
        into.echoCounts[step] = scan.echoCounts[k];
        for (std::size_t slot = 0; slot < ECHO_SLOTS; ++slot) {
            into.echoRanges[step * ECHO_SLOTS + slot] = scan.echoRanges[k * ECHO_SLOTS + slot];
            if (scip::carriesIntensity(values)) {
                into.echoIntensities[step * ECHO_SLOTS + slot] =
                    scan.echoIntensities[k * ECHO_SLOTS + slot];
            }
        }
    } else {
        // A single-echo scan fills the first slot too, so both layouts agree. It copies from
        // `into`, so the value and intensity must be set before.
        into.echoCounts[step] = 1;
        into.echoRanges[step * ECHO_SLOTS] = into.values[step];
        into.echoIntensities[step * ECHO_SLOTS] = into.intensities[step];
    }
}

}  // namespace

// Steps count from 0, so a last step of 1080 needs 1081 entries.
RecordedScene::RecordedScene(const scip::ScanRequest& request, int lastMeasurementStep)
    : request_(request), steps_(emptySteps(static_cast<std::size_t>(lastMeasurementStep) + 1)) {}

std::vector<long> RecordedScene::rangesMm(long /*scanIndex*/) const {
    return steps_.values;
}

scip::ScanData RecordedScene::returns(long /*scanIndex*/) const {
    return steps_;
}

bool RecordedScene::show(const std::string& reply) {
    scip::ParsedReply parsed = scip::parseReply(reply);
    if (!parsed.ok() || !scip::isScanData(parsed->status)) {
        return false;
    }
    std::optional<scip::ScanData> scan =
        scip::decodeScanBody(parsed->body, request_.rangeChars(), request_.values);
    if (!scan) {
        return false;
    }
    const std::size_t cluster = static_cast<std::size_t>(std::max(request_.cluster, 1));
    // Cleared only once the reply has decoded, so a bad one leaves the old scan, and no step of
    // the old scan shows through a good one.
    steps_ = emptySteps(steps_.values.size());
    for (std::size_t k = 0; k < scan->values.size(); ++k) {
        for (std::size_t j = 0; j < cluster; ++j) {
            // With start step 44 and cluster 3, value 2 covers steps 50, 51 and 52.
            const std::size_t step = static_cast<std::size_t>(request_.startStep) + k * cluster + j;
            // The last cluster may reach past the end step; those steps stay without an echo.
            if (step < steps_.values.size() && step <= static_cast<std::size_t>(request_.endStep)) {
                copyStep(*scan, k, request_.values, step, steps_);
            }
        }
    }
    return true;
}

}  // namespace qrk::sim
