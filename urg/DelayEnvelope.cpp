// SPDX-License-Identifier: Apache-2.0
#include "DelayEnvelope.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qrk {

namespace {

// The rank of the height that bounds the floor's gap: with independent
// delays, the floor lies less than the n-th lowest height below the line
// but for odds of about e^-n (0.25 % here), whatever the delays' shape.
constexpr std::size_t GAP_RANK = 6;
// Slopes whose likelihood is below e^-this of the likeliest one's weigh
// nothing.
constexpr double NEGLIGIBLE_LOG_LIKELIHOOD = 12;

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
    heights_.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
        double height = std::max(0.0, points[i].hostNs - line.hostNsAt(points[i].sensorMs));
        heights_.push_back(height);
        if (i == leftSupport || i == rightSupport) {
            continue;
        }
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
    auto middle = heights_.begin() + static_cast<std::ptrdiff_t>(heights_.size() / 2);
    std::nth_element(heights_.begin(), middle, heights_.end());
    line_.medianHeightNs = *middle;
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

SlopeRange DelayEnvelope::slopesWithin(double gapNs) const {
    // The slopes of the lines below every hull vertex that pass no lower
    // than the gap below the envelope at the mean.
    const double meanMs = line_.meanSensorMs;
    const double lowestAtMeanNs = line_.hostNsAt(meanMs) - gapNs;
    SlopeRange slopes{minSlopeNsPerMs_, maxSlopeNsPerMs_};
    for (const EnvelopePoint& vertex : hull_) {
        double fromMeanMs = vertex.sensorMs - meanMs;
        double riseNs = vertex.hostNs - lowestAtMeanNs;
        if (fromMeanMs > 0) {
            slopes.highNsPerMs = std::min(slopes.highNsPerMs, riseNs / fromMeanMs);
        } else if (fromMeanMs < 0) {
            slopes.lowNsPerMs = std::max(slopes.lowNsPerMs, riseNs / fromMeanMs);
        }
    }
    if (slopes.lowNsPerMs > slopes.highNsPerMs) {
        slopes.lowNsPerMs = slopes.highNsPerMs = line_.slopeNsPerMs;
    }
    return slopes;
}

FloorRange DelayEnvelope::floorRangeAt(double sensorMs, double gapNs) const {
    const double meanMs = line_.meanSensorMs;
    const double lowestAtMeanNs = line_.hostNsAt(meanMs) - gapNs;
    const SlopeRange slopes = slopesWithin(gapNs);
    const double lowSlope = slopes.lowNsPerMs;
    const double highSlope = slopes.highNsPerMs;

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

FloorLine DelayEnvelope::expectedFloor(std::size_t pointCount, double delayScaleNs,
                                       double priorNsPerMs, double priorSpreadNsPerMs) const {
    const double meanMs = line_.meanSensorMs;
    const double envelopeAtMeanNs = line_.hostNsAt(meanMs);
    FloorLine expected{line_.slopeNsPerMs, line_.interceptNs};
    if (delayScaleNs <= 0 || pointCount < 2 || hull_.size() < 2) {
        return expected;
    }
    const double perDepth = static_cast<double>(pointCount) / delayScaleNs;
    const SlopeRange slopes = slopesWithin(NEGLIGIBLE_LOG_LIKELIHOOD / perDepth);
    double weights = 0;
    double slopeSum = 0;
    double interceptSum = 0;
    for (int k = 0; k < SLOPE_SAMPLES; ++k) {
        const double slope =
            slopes.lowNsPerMs + (slopes.highNsPerMs - slopes.lowNsPerMs) * k / (SLOPE_SAMPLES - 1);
        const double interceptNs = highestAt(0, slope);
        const double depthNs = envelopeAtMeanNs - (interceptNs + slope * meanMs);
        const double fromPrior = (slope - priorNsPerMs) / priorSpreadNsPerMs;
        const double weight = std::exp(-perDepth * depthNs - fromPrior * fromPrior / 2);
        weights += weight;
        slopeSum += weight * slope;
        interceptSum += weight * interceptNs;
    }
    if (weights > 0) {
        // Intercepts weighed as they are, at sensor time 0, and the slope
        // pivoting there.
        expected.slopeNsPerMs = slopeSum / weights;
        expected.interceptNs = interceptSum / weights - 1 / perDepth;
    }
    return expected;
}

}  // namespace qrk
