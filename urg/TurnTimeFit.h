// SPDX-License-Identifier: Apache-2.0
#pragma once

// The sensor's time of each turn, finer than its stamps' whole milliseconds.
// The turns are periodic in the sensor's own time, t(n) = t0 + n * period,
// and a stamp is t(n) truncated to whole ms, so each stamp confines the line
// to a band one millisecond high. The lines that stay within every band seen
// so far form a convex polygon in (t0, period); each stamp clips it. The
// polygon keeps a handful of vertices (capped), so memory and the cost of a
// stamp are O(1). Pure: no clocks, no I/O. Not thread-safe.

#include <vector>

namespace qrk {

// An interval of periods, in ms of the sensor's clock per turn.
struct SensorSpanMs {
    double lowMs = 0;
    double highMs = 0;

    double middleMs() const { return (lowMs + highMs) / 2; }
    double halfWidthMs() const { return (highMs - lowMs) / 2; }
};

class TurnTimeFit {
  public:
    // Starts over from the scan of `turn` stamped `stampMs`, with a period
    // within MAX_PERIOD_DEVIATION of `nominalPeriodMs` (> 0).
    void startAt(long turn, long stampMs, double nominalPeriodMs);

    // Narrows the fit with the scan of `turn` (any order of turns) stamped
    // `stampMs`. False, with the fit unchanged, when no periodic line passes
    // through this stamp's band and all the others'.
    bool add(long turn, long stampMs);

    // The time of `turn` on one line of the fit, the same line for every
    // turn: so the error of these times is the same affine function of the
    // true time for all turns, and a fit against them absorbs it.
    double lineTimeOfTurn(long turn) const;

    // The periods the fit allows, in ms per turn, and the period of the line
    // that lineTimeOfTurn() follows.
    SensorSpanMs period() const;
    double linePeriodMs() const { return line_.periodMs; }

    // The turn of a scan stamped `stampMs` that follows the scan of
    // `lastTurn` stamped `lastStampMs`: whole periods apart, at least one.
    long turnAfter(long lastTurn, long lastStampMs, long stampMs) const;

    // How far the period may lie from the sensor's nominal one: a motor
    // held at its speed by the sensor's own clock keeps well within it.
    static constexpr double MAX_PERIOD_DEVIATION = 0.02;

  private:
    struct Vertex {
        double offsetMs;  // t(baseTurn_) - baseStampMs_
        double periodMs;
    };

    // Keeps the part of `from` where offset + period * turns >= limitMs
    // (sign +1) or <= limitMs (sign -1), in `to`.
    static void clip(const std::vector<Vertex>& from, double turns, double limitMs, double sign,
                     std::vector<Vertex>& to);

    std::vector<Vertex> polygon_;
    std::vector<Vertex> scratch_;
    std::vector<Vertex> clipped_;
    long baseTurn_ = 0;
    long baseStampMs_ = 0;
    Vertex line_{0, 0};  // the vertices' mean: inside, as the polygon is convex
};

}  // namespace qrk
