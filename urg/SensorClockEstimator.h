// SPDX-License-Identifier: Apache-2.0
#pragma once

// The host time of each scan's sensor stamp, and how far it may be off.
//
// The estimator maps the sensor's clock onto the host's passively, from the
// stream itself. A scan's reply leaves the sensor REPLY_DEPARTURE_TURNS
// (Scan.h: as its turn ends) after its stamp, so the arrival of its last
// byte, less its time on the line and that, is the stamp's host time plus
// delays (the sensor's departure, the host's latency) that never fall below a
// floor. Over a window of scans, the lines below all of them (offset and
// drift) bound that floor; the line the estimates are read from is the one
// expected of the floor (DelayEnvelope::expectedFloor): every slope the scans
// allow, weighed by how likely it makes their delays and by the drift a
// quartz is expected to have, so that in a stream's first seconds, when two
// scans decide the lowest line's slope, a slope hundreds of ppm off weighs
// little. The stamps are whole milliseconds, but the turns are periodic in
// the sensor's time, so a fit of the stamps against their turn count places
// each scan on one straight line of sensor time; lost scans, and asking for
// every k-th scan only, just skip turns.
//
// Pure: it reads no clock and does no I/O; the times come in with each scan.
// Never blocks and never drops a scan: every scan gets an estimate, from the
// first one on, with a wide bound while the fit learns. Memory is bounded by
// MAX_WINDOW_SCANS. The envelope is fitted over the whole window, O(scans
// in it), at most once a REFIT_INTERVAL once the window is full (more often
// while it fills), and at once for a scan that arrives below it; between
// fits a scan is placed on the last one by its turns, O(1). While the window
// holds a break of the turns' period, every scan is fitted. Not thread-safe:
// one reader feeds it the scans in the order they arrived.

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

#include "DelayEnvelope.h"
#include "TurnTimeFit.h"

namespace qrk {

using SteadyTimeNs = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;
using SystemTimeNs = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// One scan as it reached the host.
struct ScanArrival {
    // The sensor's millisecond clock at step 0 of the scan, truncated to whole
    // ms and unwrapped (as Scan::timestampMs).
    long stampMs = 0;
    // When the reply's last byte arrived, on the steady clock and on the
    // system clock read at the same moment.
    SteadyTimeNs lastByteSteady;
    SystemTimeNs lastByteSystem;
    // The reply's bytes' time on the line: bytes * 10 bits / bit rate on an
    // RS-232 line, zero over USB and TCP.
    std::chrono::nanoseconds transferTime{0};
    // One turn of the sensor (60 s / its motor's rpm), in the sensor's time,
    // whether every scan is sent or every k-th. Must be positive.
    std::chrono::nanoseconds scanPeriod{0};
};

struct StampEstimate {
    // The host time of the stamp's instant: on the steady clock, and on the
    // system clock as it read at that instant. The system clock's lead over
    // the steady one is taken from the reads at the arrivals around that
    // instant: as slewed evenly in between, or, when it moved too fast for a
    // slew, as stepped on the side of the nearer read. The first scan's
    // instant comes before any read and gets its own arrival's lead.
    SteadyTimeNs stampSteady;
    SystemTimeNs stampSystem;
    // The true host time lies within +-errorBound of the estimate for at
    // least 99 % of scans, given what SensorClockEstimator assumes. Wide
    // while the fit learns, it shrinks as it converges. nanoseconds::max()
    // when unknown.
    std::chrono::nanoseconds errorBound{0};
    // Plain arrival stamping, for comparison: the last byte's arrival less
    // the transfer time and REPLY_DEPARTURE_TURNS.
    SteadyTimeNs arrivalStampSteady;
    SystemTimeNs arrivalStampSystem;
    // The sensor clock's rate against the host's as fitted, in parts per
    // million (positive: the sensor's clock runs fast); 0 on a first scan.
    double driftPpm = 0;
    // True when the estimator started over at this scan: the first one, or
    // a restart (see SensorClockEstimator::estimate).
    bool startedOver = false;
};

// What the bound assumes: the sensor's clock drifts by at most
// MAX_DRIFT_PPM; its turns are periodic in its own time and last within
// TurnTimeFit::MAX_PERIOD_DEVIATION of the scan period given (stamps that
// break the period widen the bound by their whole milliseconds for as long
// as the window holds scans from before the break); the delays of different
// scans are independent; and the part of the host's latency that no scan
// escapes is at most HOST_LATENCY_ALLOWANCE (that part, like any delay the
// sensor always adds after the turn, looks like part of the clocks' offset
// to any passive fit).
class SensorClockEstimator {
  public:
    // Offset and drift are fitted over the scans that arrived within
    // `window` (positive) of the newest one, at most MAX_WINDOW_SCANS.
    explicit SensorClockEstimator(std::chrono::seconds window = DEFAULT_WINDOW);

    // The estimate for `scan`, which arrived after every scan given before.
    // Starts over, keeping nothing of the fit so far, when the stamp does
    // not move ahead of the last one (the sensor's clock restarted), moves
    // ahead by more than MAX_STAMP_LEAD beyond the host time that passed
    // (a restart taken for a wrap), when the scan period changes, or when
    // the arrival is earlier than the last one. A scan period that is not
    // positive gives plain arrival stamping with an unknown bound, and the
    // next scan starts over.
    StampEstimate estimate(const ScanArrival& scan);

    // Forgets every scan: the next one starts over.
    void reset();

    // A minute: at 10 scans a second the floor of a 10 ms departure jitter
    // shows within tens of microseconds, and a drift that wanders by a ppm
    // over the window bends the floor by well under 10 us.
    static constexpr std::chrono::seconds DEFAULT_WINDOW{60};
    // Memory bound: a scan kept costs about 80 bytes.
    static constexpr std::size_t MAX_WINDOW_SCANS = 4096;
    // Beyond any quartz clock's.
    static constexpr double MAX_DRIFT_PPM = 1000;
    // The least latency a pseudo-terminal or loopback TCP adds: tens of
    // microseconds.
    static constexpr std::chrono::microseconds HOST_LATENCY_ALLOWANCE{100};
    // Two scans' stamps may differ by the host time between their arrivals
    // and their delays' difference; more than this beyond it is no sensor
    // clock running on.
    static constexpr std::chrono::seconds MAX_STAMP_LEAD{2};
    // A fit over a minute moves by well under a microsecond in a second of
    // scans that stay above it; the window's own span over REFIT_FRACTION
    // while it is shorter, so that an early fit learns from every scan.
    static constexpr std::chrono::seconds REFIT_INTERVAL{1};
    static constexpr int REFIT_FRACTION = 16;

  private:
    struct KeptScan {
        long turn;
        long stampMs;
        double sensorMs;     // on the turn fit's line
        long long sequence;  // counts the scans since the start
        SteadyTimeNs lastByteSteady;
        SteadyTimeNs departedSteady;  // the last byte's arrival less the transfer time
        std::chrono::nanoseconds systemMinusSteady;
    };

    // The last envelope fit, from the newest scan it held (the origin): in
    // its sensor times, each kept scan is turns from the origin's times the
    // turn fit's line period as it was then.
    struct Fit {
        bool valid = false;
        long long originSequence = 0;
        long originTurn = 0;
        SteadyTimeNs originDepartedSteady;
        double linePeriodMs = 0;
        EnvelopeLine line;
        double gapNs = 0;
        double sensorErrorMs = 0;
        // The line the estimates are read from: of the envelope's slope
        // weighed against the drift a clock may be expected to have, and
        // the highest of that slope below every scan at the newest one.
        double slopeNsPerMs = 0;
        double interceptNs = 0;
    };

    bool continuesFrom(const ScanArrival& scan) const;
    // Whether the newest kept scan needs a new fit rather than a place on the
    // last one.
    bool needsFit() const;
    // Fits the envelope over every kept scan, from the newest one.
    void fitWindow();
    // Adds `scan` to the window and the turn fit; refits the turns over the
    // kept scans when it breaks their period.
    void keep(const ScanArrival& scan);
    // The turn fit's sensor times for the kept scans it holds.
    void placeFittedScans();
    // The envelope's points, from the newest scan's (the origin). Returns
    // how far the sensor times of two kept scans may be off from each other
    // beyond a common line: nothing while the turns kept one period, up to
    // two ms of stamps when the period broke within the window.
    double gatherPoints();
    // The system clock's lead over the steady one at `when`, from the leads
    // read as the kept scans arrived.
    std::chrono::nanoseconds systemMinusSteadyAt(SteadyTimeNs when) const;

    std::chrono::nanoseconds window_;
    std::deque<KeptScan> kept_;
    TurnTimeFit turns_;
    long long nextSequence_ = 0;
    long long firstFittedSequence_ = 0;  // the oldest kept scan in the turn fit
    std::chrono::nanoseconds scanPeriod_{0};
    DelayEnvelope envelope_;
    std::vector<EnvelopePoint> points_;
    Fit fit_;
};

}  // namespace qrk
