// SPDX-License-Identifier: Apache-2.0
#include "ScanReply.h"

#include <algorithm>
#include <optional>

namespace qrk::sim {

// Turns a scene's readings into the body of a scan reply. selectSteps() chooses one step per
// group, and both selectRanges() and stepsBody() build on it, so distance and intensity replies to
// the same request steps agree on the choice. scanBody() takes values that are already chosen.
// Values are clamped before they are encoded, and rangesMm must reach at least to the request's
// endStep.
std::vector<std::size_t> selectSteps(const std::vector<long>& rangesMm,
                                     const scip::ScanRequest& request, long minDistanceMm) {
    // A cluster of 0 counts as 1; a group of 0 would never advance the loop.
    const int group = std::max(request.cluster, 1);
    std::vector<std::size_t> steps;
    for (int first = request.startStep; first <= request.endStep; first += group) {
        // Steps 10 to 15 in clusters of 4 give 10..13 and 14..15.
        const int last = std::min(first + group - 1, request.endStep);
        auto chosen = static_cast<std::size_t>(first);
        // With a minimum of 20, readings 1, 500, 300, 7 give 300: the first valid one displaces
        // the code, and later codes are passed over. Equal readings keep the earlier step.
        bool valid = rangesMm[chosen] >= minDistanceMm;
        for (int step = first + 1; step <= last; ++step) {
            const auto at = static_cast<std::size_t>(step);
            const bool stepValid = rangesMm[at] >= minDistanceMm;
            // The nearest valid reading; while none is valid, the smallest code.
            if ((stepValid && (!valid || rangesMm[at] < rangesMm[chosen])) ||
                (!stepValid && !valid && rangesMm[at] < rangesMm[chosen])) {
                chosen = at;
                valid = stepValid;
            }
        }
        steps.push_back(chosen);
    }
    return steps;
}

std::vector<long> selectRanges(const std::vector<long>& rangesMm, const scip::ScanRequest& request,
                               long minDistanceMm) {
    std::vector<long> values;
    for (std::size_t step : selectSteps(rangesMm, request, minDistanceMm)) {
        values.push_back(rangesMm[step]);
    }
    return values;
}

std::string stepsBody(long wireTimestampMs, const scip::ScanData& returns,
                      const scip::ScanRequest& request, long minDistanceMm) {
    const long largest = scip::largestValue(scip::RANGE_CHARS);
    auto carried = [largest](long value) { return std::clamp(value, 0L, largest); };
    constexpr auto SLOTS = static_cast<std::size_t>(scip::MAX_ECHOES);
    scip::ScanData sent{wireTimestampMs, {}};
    for (std::size_t step : selectSteps(returns.values, request, minDistanceMm)) {
        sent.values.push_back(carried(returns.values[step]));
        sent.intensities.push_back(carried(returns.intensities[step]));
        // Echoes lie in one flat array, MAX_ECHOES slots a step: with three slots, step 5 owns 15
        // to 17. Unused slots are copied too, which keeps that layout in `sent`.
        for (std::size_t slot = step * SLOTS; slot < (step + 1) * SLOTS; ++slot) {
            sent.echoRanges.push_back(carried(returns.echoRanges[slot]));
            sent.echoIntensities.push_back(carried(returns.echoIntensities[slot]));
        }
        sent.echoCounts.push_back(returns.echoCounts[step]);
    }
    return scip::encodeScanBody(sent, scip::RANGE_CHARS, request.values);
}

std::string scanBody(long wireTimestampMs, const std::vector<long>& values, int width) {
    const long largest = scip::largestValue(width);
    scip::ScanData carried{wireTimestampMs, {}};
    carried.values.reserve(values.size());
    for (long value : values) {
        carried.values.push_back(std::clamp(value, 0L, largest));
    }
    return scip::encodeScanBody(carried, width);
}

}  // namespace qrk::sim
