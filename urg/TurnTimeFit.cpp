// SPDX-License-Identifier: Apache-2.0
#include "TurnTimeFit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace qrk {

namespace {

// A stamp is its turn's time truncated to whole milliseconds.
constexpr double STAMP_RESOLUTION_MS = 1.0;
// A stamp's band is [stamp, stamp + 1 ms): its top taken a nanosecond of
// sensor time lower, it may be treated as closed. So two stamps a whole ms
// apart for one phase of the turns are a misfit, not a line through the
// edge they would share (what a sensor whose turns jitter across a tick
// shows).
constexpr double BAND_TOP_MARGIN_MS = 1e-6;
// Room for rounding in the clipping arithmetic, well below that margin.
constexpr double CLIP_TOLERANCE_MS = 1e-9;
// Periodic stamps make many bands pass through one corner; rounding then
// splits it into vertices this close, which are one.
constexpr double SAME_OFFSET_MS = 1e-9;
constexpr double SAME_PERIOD_MS = 1e-12;
// Bands of periodic stamps cut the polygon down to four or so vertices; a
// polygon past this cap is taken as a misfit, so memory stays bounded.
constexpr std::size_t MAX_VERTICES = 24;

}  // namespace

void TurnTimeFit::startAt(long turn, long stampMs, double nominalPeriodMs) {
    baseTurn_ = turn;
    baseStampMs_ = stampMs;
    double lowPeriodMs = nominalPeriodMs * (1 - MAX_PERIOD_DEVIATION);
    double highPeriodMs = nominalPeriodMs * (1 + MAX_PERIOD_DEVIATION);
    const double lowMs = 0;
    const double highMs = STAMP_RESOLUTION_MS - BAND_TOP_MARGIN_MS;
    polygon_ = {
        {lowMs, lowPeriodMs}, {highMs, lowPeriodMs}, {highMs, highPeriodMs}, {lowMs, highPeriodMs}};
    line_ = {STAMP_RESOLUTION_MS / 2, nominalPeriodMs};
}

void TurnTimeFit::clip(const std::vector<Vertex>& from, double turns, double limitMs, double sign,
                       std::vector<Vertex>& to) {
    to.clear();
    auto margin = [&](const Vertex& v) {
        return sign * (v.offsetMs + v.periodMs * turns - limitMs) + CLIP_TOLERANCE_MS;
    };
    for (std::size_t i = 0; i < from.size(); ++i) {
        const Vertex& here = from[i];
        const Vertex& next = from[(i + 1) % from.size()];
        double hereMargin = margin(here);
        double nextMargin = margin(next);
        if (hereMargin >= 0) {
            to.push_back(here);
        }
        if ((hereMargin >= 0) != (nextMargin >= 0)) {
            double along = hereMargin / (hereMargin - nextMargin);
            to.push_back({here.offsetMs + along * (next.offsetMs - here.offsetMs),
                          here.periodMs + along * (next.periodMs - here.periodMs)});
        }
    }
}

bool TurnTimeFit::add(long turn, long stampMs) {
    double turns = static_cast<double>(turn - baseTurn_);
    double floorMs = static_cast<double>(stampMs - baseStampMs_);
    clip(polygon_, turns, floorMs, +1, scratch_);
    clip(scratch_, turns, floorMs + STAMP_RESOLUTION_MS - BAND_TOP_MARGIN_MS, -1, clipped_);
    auto same = [](const Vertex& a, const Vertex& b) {
        return std::abs(a.offsetMs - b.offsetMs) <= SAME_OFFSET_MS &&
               std::abs(a.periodMs - b.periodMs) <= SAME_PERIOD_MS;
    };
    clipped_.erase(std::unique(clipped_.begin(), clipped_.end(), same), clipped_.end());
    while (clipped_.size() > 1 && same(clipped_.front(), clipped_.back())) {
        clipped_.pop_back();
    }
    if (clipped_.size() < 3 || clipped_.size() > MAX_VERTICES) {
        return false;
    }
    polygon_.swap(clipped_);
    line_ = {0, 0};
    for (const Vertex& v : polygon_) {
        line_.offsetMs += v.offsetMs;
        line_.periodMs += v.periodMs;
    }
    line_.offsetMs /= static_cast<double>(polygon_.size());
    line_.periodMs /= static_cast<double>(polygon_.size());
    return true;
}

double TurnTimeFit::lineTimeOfTurn(long turn) const {
    return static_cast<double>(baseStampMs_) + line_.offsetMs +
           line_.periodMs * static_cast<double>(turn - baseTurn_);
}

SensorSpanMs TurnTimeFit::period() const {
    SensorSpanMs span{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (const Vertex& v : polygon_) {
        span.lowMs = std::min(span.lowMs, v.periodMs);
        span.highMs = std::max(span.highMs, v.periodMs);
    }
    return span;
}

long TurnTimeFit::turnAfter(long lastTurn, long lastStampMs, long stampMs) const {
    double periods = static_cast<double>(stampMs - lastStampMs) / line_.periodMs;
    return lastTurn + std::max(1L, std::lround(periods));
}

}  // namespace qrk
