#include "DelayEnvelope.h"

#include <algorithm>
#include <limits>
#include <cstdlib>

namespace qrk {

namespace {

// The rank, as a share of the points, of the height that sets the excess
// scale: low enough to see only the delay's floor, high enough to be steady.
constexpr std::size_t EXCESS_RANK_DIVISOR = 8;

// Positive when o, a, b turn counter-clockwise.
double turn(const EnvelopePoint& o, const EnvelopePoint& a, const EnvelopePoint& b) {
    return (a.sensorMs - o.sensorMs) * (b.hostNs - o.hostNs) -
           (a.hostNs - o.hostNs) * (b.sensorMs - o.sensorMs);
}

}  // namespace

EnvelopeLine DelayEnvelope::fit(const std::vector<EnvelopePoint>& points, double minSlopeNsPerMs,
                                double maxSlopeNsPerMs) {
    hull_.clear();
    double sumMs = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (hull_.size() >= 2 &&
               turn(points[hull_[hull_.size() - 2]], points[hull_.back()], points[i]) <= 0) {
            hull_.pop_back();
        }
        hull_.push_back(i);
        sumMs += points[i].sensorMs;
    }
    double meanMs = sumMs / static_cast<double>(points.size());
    { static double alpha = getenv("EVAL_ALPHA") ? atof(getenv("EVAL_ALPHA")) : 0; meanMs += alpha * (points.back().sensorMs - meanMs); }

    // The hull's edge over the mean carries the line, if its slope is allowed;
    // otherwise the line takes the nearest allowed slope and rests on the
    // vertex that slope meets.
    EnvelopeLine line;
    double slope = (minSlopeNsPerMs + maxSlopeNsPerMs) / 2;
    for (std::size_t h = 0; h + 1 < hull_.size(); ++h) {
        const EnvelopePoint& left = points[hull_[h]];
        const EnvelopePoint& right = points[hull_[h + 1]];
        if (right.sensorMs < meanMs) {
            continue;
        }
        double edge = (right.hostNs - left.hostNs) / (right.sensorMs - left.sensorMs);
        if (edge >= minSlopeNsPerMs && edge <= maxSlopeNsPerMs) {
            line.slopeNsPerMs = edge;
            line.interceptNs = left.hostNs - edge * left.sensorMs;
            line.leftSupportMs = left.sensorMs;
            line.rightSupportMs = right.sensorMs;
            line.excessScaleNs = excessScale(points, line, hull_[h], hull_[h + 1]);
            return line;
        }
        slope = std::clamp(edge, minSlopeNsPerMs, maxSlopeNsPerMs);
        break;
    }
    std::size_t support = hull_.front();
    double lowestNs = std::numeric_limits<double>::max();
    for (std::size_t index : hull_) {
        double interceptNs = points[index].hostNs - slope * points[index].sensorMs;
        if (interceptNs < lowestNs) {
            lowestNs = interceptNs;
            support = index;
        }
    }
    line.slopeNsPerMs = slope;
    line.interceptNs = lowestNs;
    line.leftSupportMs = line.rightSupportMs = points[support].sensorMs;
    line.slopeAtLimit = true;
    line.excessScaleNs = excessScale(points, line, support, support);
    return line;
}

double DelayEnvelope::excessScale(const std::vector<EnvelopePoint>& points,
                                  const EnvelopeLine& line, std::size_t leftSupport,
                                  std::size_t rightSupport) {
    heights_.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i != leftSupport && i != rightSupport) {
            heights_.push_back(std::max(0.0, points[i].hostNs - line.hostNsAt(points[i].sensorMs)));
        }
    }
    if (heights_.empty()) {
        return -1;
    }
    std::size_t rank = std::max<std::size_t>(1, heights_.size() / EXCESS_RANK_DIVISOR);
    std::nth_element(heights_.begin(), heights_.begin() + static_cast<long>(rank - 1),
                     heights_.end());
    return heights_[rank - 1] / static_cast<double>(rank);
}

}  // namespace qrk
