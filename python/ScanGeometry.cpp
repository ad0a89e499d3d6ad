// SPDX-License-Identifier: Apache-2.0
#include "ScanGeometry.h"

#include <cmath>

namespace qrk::python {

ScanGeometry::ScanGeometry(const Geometry& geometry, int clusterSteps)
    : geometry_(geometry), clusterSteps_(clusterSteps) {
    // A closed sensor's geometry is all zero: no readings, and no angle to divide by.
    const int readings = geometry.stepsPerTurn > 0 && clusterSteps > 0
                             ? (geometry.stepCount() + clusterSteps - 1) / clusterSteps
                             : 0;
    anglesRad_.reserve(readings);
    cosines_.reserve(readings);
    sines_.reserve(readings);
    for (int index = 0; index < readings; ++index) {
        const double angleRad = geometry.angleRad(index, clusterSteps);
        anglesRad_.push_back(angleRad);
        cosines_.push_back(std::cos(angleRad));
        sines_.push_back(std::sin(angleRad));
    }
}

}  // namespace qrk::python
