// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a scan's readings need from the sensor's geometry, worked out once at
// open: the angle of every reading and its cosine and sine, for the viewer's
// projection of each scan, and the bounds of a valid range.

#include <vector>

#include <urg/Geometry.h>

namespace qrk::python {

class ScanGeometry {
  public:
    // `clusterSteps`: the steps grouped into each reading by the stream
    // (StreamDescription::clusterSteps), 1 for none.
    explicit ScanGeometry(const Geometry& geometry, int clusterSteps = 1);

    const Geometry& geometry() const { return geometry_; }
    int clusterSteps() const { return clusterSteps_; }

    // One per reading, index 0 the first measurable step: radians, 0 straight
    // ahead, counter-clockwise positive.
    const std::vector<double>& anglesRad() const { return anglesRad_; }
    const std::vector<double>& cosines() const { return cosines_; }
    const std::vector<double>& sines() const { return sines_; }

    // A distance, not one of the sensor's error codes: within
    // minDistanceMm..maxDistanceMm, both included.
    bool isRange(long rangeMm) const {
        return rangeMm >= geometry_.minDistanceMm && rangeMm <= geometry_.maxDistanceMm;
    }

  private:
    Geometry geometry_;
    int clusterSteps_;
    std::vector<double> anglesRad_;
    std::vector<double> cosines_;
    std::vector<double> sines_;
};

}  // namespace qrk::python
