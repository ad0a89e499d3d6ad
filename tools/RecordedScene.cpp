// SPDX-License-Identifier: Apache-2.0
#include "RecordedScene.h"

#include <algorithm>

namespace qrk::sim {

RecordedScene::RecordedScene(const scip::ScanRequest& request, int lastMeasurementStep)
    : request_(request),
      rangesMm_(static_cast<std::size_t>(lastMeasurementStep) + 1, NO_ECHO_CODE) {}

std::vector<long> RecordedScene::rangesMm(long /*scanIndex*/) const {
    return rangesMm_;
}

bool RecordedScene::show(const std::string& reply) {
    scip::ParsedReply parsed = scip::parseReply(reply);
    if (!parsed.ok() || !scip::isScanData(parsed->status)) {
        return false;
    }
    std::optional<scip::ScanData> scan = scip::decodeScanBody(parsed->body, request_.rangeChars());
    if (!scan) {
        return false;
    }
    const std::size_t cluster = static_cast<std::size_t>(std::max(request_.cluster, 1));
    std::fill(rangesMm_.begin(), rangesMm_.end(), NO_ECHO_CODE);
    for (std::size_t k = 0; k < scan->values.size(); ++k) {
        for (std::size_t j = 0; j < cluster; ++j) {
            const std::size_t step = static_cast<std::size_t>(request_.startStep) + k * cluster + j;
            if (step < rangesMm_.size() && step <= static_cast<std::size_t>(request_.endStep)) {
                rangesMm_[step] = scan->values[k];
            }
        }
    }
    return true;
}

}  // namespace qrk::sim
