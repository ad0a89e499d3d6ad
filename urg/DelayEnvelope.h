// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lower envelope of a sensor's scans against the host's clock: each scan
// is a point (its sensor time, the host time of its arrival less what is
// known of its way), and that host time is the sensor time mapped onto the
// host's clock plus delays that never fall below a floor. The envelope is
// the line below every point that lies highest at the points' mean sensor
// time (the linear program of passive one-way clock estimation); its slope
// is the host's time per ms of the sensor's, kept between given limits.
// Pure: no clocks, no I/O. Not thread-safe; the buffers it keeps make a fit
// allocate nothing once warm.

#include <cstddef>
#include <vector>

namespace qrk {

// One scan: sensor time in ms and host time in ns, both from bases of the
// caller's choice (small numbers keep the arithmetic exact).
struct EnvelopePoint {
    double sensorMs = 0;
    double hostNs = 0;
};

struct EnvelopeLine {
    double interceptNs = 0;
    double slopeNsPerMs = 0;
    double meanSensorMs = 0;  // where it was fitted to lie highest
    // How far below the line the delays' true floor may lie at the mean:
    // the sixth lowest height of a point above the line, other than the
    // points it rests on (scaled up when fewer stand off it). Negative when
    // none does.
    double floorGapNs = -1;
    // The median height of the points above the line: the delays' scale.
    double medianHeightNs = 0;

    double hostNsAt(double sensorMs) const { return interceptNs + slopeNsPerMs * sensorMs; }
};

// The slopes, in host ns per sensor ms, of the lines that lie below every
// point and within a given gap of the envelope at the mean.
struct SlopeRange {
    double lowNsPerMs = 0;
    double highNsPerMs = 0;
};

// A line of host ns against sensor ms: the floor's, as it is expected to be.
struct FloorLine {
    double slopeNsPerMs = 0;
    double interceptNs = 0;  // at sensor time 0

    double hostNsAt(double sensorMs) const { return interceptNs + slopeNsPerMs * sensorMs; }
};

// The host times at one sensor time that a line can give which lies below
// every point and within a given gap of the envelope at the mean.
struct FloorRange {
    double lowestNs = 0;
    double highestNs = 0;
};

class DelayEnvelope {
  public:
    // The envelope of `points` (at least one, sensor times increasing), its
    // slope within [minSlopeNsPerMs, maxSlopeNsPerMs]; with one point, the
    // middle of that range. O(points) time.
    EnvelopeLine fit(const std::vector<EnvelopePoint>& points, double minSlopeNsPerMs,
                     double maxSlopeNsPerMs);

    // Where the delays' true floor may lie at `sensorMs`, for the points and
    // the line of the last fit(), if that floor is a line of allowed slope
    // no further than `gapNs` below the envelope at the mean. O(hull).
    FloorRange floorRangeAt(double sensorMs, double gapNs) const;

    // The slopes such a floor may have: how far the envelope's own slope may
    // be off. O(hull).
    SlopeRange slopesWithin(double gapNs) const;

    // The floor's line expected from the points of the last fit(), of
    // `pointCount`: the mean, over the slopes, of the highest line below
    // every point, each slope weighed by how likely it makes delays
    // exponential of mean `delayScaleNs` above the floor (its line's height
    // at the mean below the envelope's, times the points over the scale)
    // and by a normal prior of `priorSpreadNsPerMs` around `priorNsPerMs`;
    // less the mean depth of the floor below such a line (the scale over
    // the points). O(hull) for each of SLOPE_SAMPLES slopes.
    FloorLine expectedFloor(std::size_t pointCount, double delayScaleNs, double priorNsPerMs,
                            double priorSpreadNsPerMs) const;
    static constexpr int SLOPE_SAMPLES = 33;

  private:
    // See EnvelopeLine::floorGapNs.
    double floorGap(const std::vector<EnvelopePoint>& points, const EnvelopeLine& line,
                    std::size_t leftSupport, std::size_t rightSupport);
    // The highest a line of slope `slope` below every point reaches at
    // `sensorMs`.
    double highestAt(double sensorMs, double slope) const;

    // The last fit: its line, its slope limits, and the points' lower hull
    // (a line is below every point when it is below these).
    EnvelopeLine line_;
    double minSlopeNsPerMs_ = 0;
    double maxSlopeNsPerMs_ = 0;
    std::vector<EnvelopePoint> hull_;
    std::vector<std::size_t> hullIndices_;
    std::vector<double> heights_;
};

}  // namespace qrk
