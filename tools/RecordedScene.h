// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a recorded sensor sees for GD and GS: the readings of the scan the
// replay played last (before any, the first it is to play), decoded from its
// reply and spread over the steps the recorded stream asked for. A value of
// a cluster of steps stands for each of them, so a request for the same
// cluster gets the recorded values back; steps outside the recorded request
// get NO_ECHO_CODE.

#include <string>
#include <vector>

#include "ScanCommand.h"
#include "Scene.h"

namespace qrk::sim {

class RecordedScene : public Scene {
  public:
    // `request`: the recorded stream's; `lastMeasurementStep`: the last step
    // a scan of this sensor covers.
    RecordedScene(const scip::ScanRequest& request, int lastMeasurementStep);

    // The same readings whatever the index: the replay decides which scan is shown.
    std::vector<long> rangesMm(long scanIndex) const override;

    // Shows the scan of `reply` (a stream's scan reply as recorded); false,
    // and the readings left as they were, when it holds no scan.
    bool show(const std::string& reply);

  private:
    scip::ScanRequest request_;
    std::vector<long> rangesMm_;
};

}  // namespace qrk::sim
