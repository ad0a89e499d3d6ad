// SPDX-License-Identifier: Apache-2.0
#include "Scene.h"

namespace qrk::sim {

// Builds a scan of single returns from rangesMm(), padding each step to three echo slots; a step
// with NO_ECHO_CODE still counts one echo, the code itself.
scip::ScanData Scene::returns(long scanIndex) const {
    scip::ScanData steps{0, rangesMm(scanIndex)};
    for (long range : steps.values) {
        const long intensity = range == NO_ECHO_CODE ? 0 : PLAIN_INTENSITY;
        steps.intensities.push_back(intensity);
        steps.echoRanges.insert(steps.echoRanges.end(), {range, 0, 0});
        steps.echoIntensities.insert(steps.echoIntensities.end(), {intensity, 0, 0});
        steps.echoCounts.push_back(1);
    }
    return steps;
}

}  // namespace qrk::sim
