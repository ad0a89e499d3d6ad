#pragma once

// The lower envelope of a sensor's scans against the host's clock: each scan
// is a point (its sensor time, the host time of its arrival less what is
// known of its way), and that host time is the sensor time mapped onto the
// host's clock plus delays that never fall below a floor. The envelope is the line below every point
// that lies highest at the points' mean sensor time (the linear program of
// passive one-way clock estimation); its slope is the host's time per ms of
// the sensor's, kept between given limits. Pure: no clocks, no I/O. Not
// thread-safe; the buffers it keeps make a fit allocate nothing once warm.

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
    // The points the line rests on: two, or one when the slope is at a
    // limit (then both name it).
    double leftSupportMs = 0;
    double rightSupportMs = 0;
    bool slopeAtLimit = false;
    // How high the lowest points off the line stand above it: the m-th
    // lowest height divided by m, about the mean gap between the line and
    // the delay's true floor. Negative when no point stands off the line.
    double excessScaleNs = -1;

    double hostNsAt(double sensorMs) const { return interceptNs + slopeNsPerMs * sensorMs; }
};

class DelayEnvelope {
  public:
    // The envelope of `points` (at least one, sensor times increasing), its
    // slope within [minSlopeNsPerMs, maxSlopeNsPerMs]; with one point, the
    // middle of that range. O(points) time.
    EnvelopeLine fit(const std::vector<EnvelopePoint>& points, double minSlopeNsPerMs,
                     double maxSlopeNsPerMs);

  private:
    // The scale of the heights above `line` of every point but its supports.
    double excessScale(const std::vector<EnvelopePoint>& points, const EnvelopeLine& line,
                       std::size_t leftSupport, std::size_t rightSupport);

    std::vector<std::size_t> hull_;
    std::vector<double> heights_;
};

}  // namespace qrk
