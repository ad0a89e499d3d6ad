// SPDX-License-Identifier: Apache-2.0
#include "ScanReply.h"

#include <algorithm>
#include <optional>

namespace qrk::sim {

std::vector<long> selectRanges(const std::vector<long>& rangesMm, const scip::ScanRequest& request,
                               long minDistanceMm) {
    const int group = std::max(request.cluster, 1);
    std::vector<long> values;
    for (int first = request.startStep; first <= request.endStep; first += group) {
        int last = std::min(first + group - 1, request.endStep);
        std::optional<long> nearest;
        long smallestCode = rangesMm[static_cast<std::size_t>(first)];
        for (int step = first; step <= last; ++step) {
            long range = rangesMm[static_cast<std::size_t>(step)];
            if (range >= minDistanceMm) {
                nearest = std::min(nearest.value_or(range), range);
            } else {
                smallestCode = std::min(smallestCode, range);
            }
        }
        values.push_back(nearest.value_or(smallestCode));
    }
    return values;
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
