// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a recorded sensor sees for the one-scan commands: the returns of the
// scan the replay played last (before any, the first it is to play),
// decoded from its reply as the recorded stream asked for them and spread
// over the steps it covered. A value of a cluster of steps stands for each
// of them, so a request for the same cluster gets the recorded values back;
// steps outside the recorded request get NO_ECHO_CODE, and what the stream
// did not carry (intensities, further echoes) is 0.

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

    // The same returns whatever the index: the replay decides which scan is shown.
    std::vector<long> rangesMm(long scanIndex) const override;
    scip::ScanData returns(long scanIndex) const override;

    // Shows the scan of `reply` (a stream's scan reply as recorded); false,
    // and the returns left as they were, when it holds no scan.
    bool show(const std::string& reply);

  private:
    scip::ScanRequest request_;
    scip::ScanData steps_;  // every step from 0, laid out as Scene::returns()
};

}  // namespace qrk::sim
