// SPDX-License-Identifier: Apache-2.0
#include "DelayEnvelope.h"

#include <algorithm>
#include <array>
#include <limits>

namespace qrk {

namespace {

// The rank of the height that bounds the floor's gap: with independent
// delays, the floor lies less than the n-th lowest height below the line
// but for odds of about e^-n (0.25 % here), whatever the delays' shape.
constexpr std::size_t GAP_RANK = 6;

// Positive when o, a, b turn counter-clockwise.
double turn(const EnvelopePoint& o, const EnvelopePoint& a, const EnvelopePoint& b) {
    return (a.sensorMs - o.sensorMs) * (b.hostNs - o.hostNs) -
           (a.hostNs - o.hostNs) * (b.sensorMs - o.sensorMs);
}

double slopeOf(const EnvelopePoint& left, const EnvelopePoint& right) {
    return (right.hostNs - left.hostNs) / (right.sensorMs - left.sensorMs);
}

}  // namespace

EnvelopeLine DelayEnvelope::fit(const std::vector<EnvelopePoint>& points, double minSlopeNsPerMs,
                                double maxSlopeNsPerMs) {
    minSlopeNsPerMs_ = minSlopeNsPerMs;
    maxSlopeNsPerMs_ = maxSlopeNsPerMs;
    hullIndices_.clear();
    double sumMs = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (hullIndices_.size() >= 2 && turn(points[hullIndices_[hullIndices_.size() - 2]],
                                                points[hullIndices_.back()], points[i]) <= 0) {
            hullIndices_.pop_back();
        }
        hullIndices_.push_back(i);
        sumMs += points[i].sensorMs;
    }
    hull_.clear();
    for (std::size_t index : hullIndices_) {
        hull_.push_back(points[index]);
    }
    line_ = EnvelopeLine();
    line_.meanSensorMs = sumMs / static_cast<double>(points.size());

    // The hull's edge over the mean carries the line if its slope is allowed;
    // otherwise the line takes the nearest allowed slope and rests on the
    // vertex that slope meets.
    double slope = (minSlopeNsPerMs + maxSlopeNsPerMs) / 2;
    for (std::size_t h = 0; h + 1 < hull_.size(); ++h) {
        if (hull_[h + 1].sensorMs < line_.meanSensorMs) {
            continue;
        }
        double edge = slopeOf(hull_[h], hull_[h + 1]);
        if (edge >= minSlopeNsPerMs && edge <= maxSlopeNsPerMs) {
            line_.slopeNsPerMs = edge;
            line_.interceptNs = hull_[h].hostNs - edge * hull_[h].sensorMs;
            line_.floorGapNs = floorGap(points, line_, hullIndices_[h], hullIndices_[h + 1]);
            return line_;
        }
        slope = std::clamp(edge, minSlopeNsPerMs, maxSlopeNsPerMs);
        break;
    }
    std::size_t support = 0;
    double lowestNs = std::numeric_limits<double>::max();
    for (std::size_t h = 0; h < hull_.size(); ++h) {
        double interceptNs = hull_[h].hostNs - slope * hull_[h].sensorMs;
        if (interceptNs < lowestNs) {
            lowestNs = interceptNs;
            support = h;
        }
    }
    line_.slopeNsPerMs = slope;
    line_.interceptNs = lowestNs;
    line_.floorGapNs = floorGap(points, line_, hullIndices_[support], hullIndices_[support]);
    return line_;
}

double DelayEnvelope::floorGap(const std::vector<EnvelopePoint>& points, const EnvelopeLine& line,
                               std::size_t leftSupport, std::size_t rightSupport) {
    // The lowest heights so far, in increasing order.
    std::array<double, GAP_RANK> lowest;
    std::size_t count = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == leftSupport || i == rightSupport) {
            continue;
        }
        double height = std::max(0.0, points[i].hostNs - line.hostNsAt(points[i].sensorMs));
        if (count == GAP_RANK && height >= lowest[GAP_RANK - 1]) {
            continue;
        }
        std::size_t at = std::min(count, GAP_RANK - 1);
        while (at > 0 && lowest[at - 1] > height) {
            lowest[at] = lowest[at - 1];
            --at;
        }
        lowest[at] = height;
        count = std::min(count + 1, GAP_RANK);
    }
    if (count == 0) {
        return -1;
    }
    // Fewer points than the rank: the height the rank would reach if they
    // went on as they began.
    return lowest[count - 1] * static_cast<double>(GAP_RANK) / static_cast<double>(count);
}

double DelayEnvelope::highestAt(double sensorMs, double slope) const {
    double highestNs = std::numeric_limits<double>::max();
    for (const EnvelopePoint& vertex : hull_) {
        highestNs = std::min(highestNs, vertex.hostNs + slope * (sensorMs - vertex.sensorMs));
    }
    return highestNs;
}

FloorRange DelayEnvelope::floorRangeAt(double sensorMs, double gapNs) const {
    // The slopes of the lines below every hull vertex that pass no lower
    // than the gap below the envelope at the mean.
    const double meanMs = line_.meanSensorMs;
    const double lowestAtMeanNs = line_.hostNsAt(meanMs) - gapNs;
    double lowSlope = minSlopeNsPerMs_;
    double highSlope = maxSlopeNsPerMs_;
    for (const EnvelopePoint& vertex : hull_) {
        double fromMeanMs = vertex.sensorMs - meanMs;
        double riseNs = vertex.hostNs - lowestAtMeanNs;
        if (fromMeanMs > 0) {
            highSlope = std::min(highSlope, riseNs / fromMeanMs);
        } else if (fromMeanMs < 0) {
            lowSlope = std::max(lowSlope, riseNs / fromMeanMs);
        }
    }
    if (lowSlope > highSlope) {
        lowSlope = highSlope = line_.slopeNsPerMs;
    }

    FloorRange range;
    double towardMs = sensorMs - meanMs;
    range.lowestNs = lowestAtMeanNs + (towardMs > 0 ? lowSlope : highSlope) * towardMs;
    // The highest line at `sensorMs` takes the hull's slope there.
    double slope = sensorMs <= hull_.front().sensorMs ? lowSlope : highSlope;
    for (std::size_t h = 0; h + 1 < hull_.size(); ++h) {
        if (hull_[h].sensorMs <= sensorMs && sensorMs <= hull_[h + 1].sensorMs) {
            slope = slopeOf(hull_[h], hull_[h + 1]);
            break;
        }
    }
    range.highestNs = highestAt(sensorMs, std::clamp(slope, lowSlope, highSlope));
    return range;
}

}  // namespace qrk
