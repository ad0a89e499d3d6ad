// SPDX-License-Identifier: Apache-2.0
#pragma once

// Scans as a sensor with its own clock sends them and a host receives them,
// with the true host time of every stamp beside each, for the clock
// estimator's tests and figures. The model: the sensor's clock runs off the
// host's by an offset and a drift; its turns are periodic in its own time;
// a stamp is the clock at the turn's start truncated to whole ms; the reply
// leaves when the turn after it ends, plus a random departure delay, waits
// for the line while an earlier reply still crosses it, crosses an RS-232
// line at 10 bits a byte, and reaches the host after the host's own latency,
// in order. Seeded: the same conditions give the same scans.

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "ScipCodec.h"
#include "SensorClockEstimator.h"

namespace qrk::test {

// The host's own latency from the last byte's arrival to its time stamp:
// `floor` plus an exponential of mean `meanExtra`, and for `spikeShare` of
// scans a further exponential of mean `meanSpike` (a busy moment).
struct HostLatency {
    std::chrono::nanoseconds floor{0};
    std::chrono::nanoseconds meanExtra{0};
    double spikeShare = 0;
    std::chrono::nanoseconds meanSpike{0};
};

// A pseudo-terminal or a USB port: tens of microseconds.
HostLatency ptyLatency();
// Loopback TCP: a little more, and now and then a late segment.
HostLatency tcpLatency();
// A loaded host: hundreds of microseconds, and milliseconds now and then.
HostLatency loadedHostLatency();

enum class JitterShape {
    Uniform,      // departure delay uniform in [0, jitter]
    Exponential,  // exponential of mean jitter: rarely near zero for long
};

struct SyntheticConditions {
    // The sensor clock's rate against the host's, in ppm (+: runs fast),
    // at the host's start, and how fast it wanders (a warming crystal).
    double driftPpm = 0;
    double driftPpmPerMinute = 0;
    // One turn, in the sensor's time, as its parameters give it; the turns
    // really last `periodErrorPpm` longer (a motor a little off its speed).
    std::chrono::nanoseconds scanPeriod = std::chrono::milliseconds(25);
    double periodErrorPpm = 0;
    // The stream asked for: its reply size, with the line's rate, sets the
    // transfer time.
    scip::ScanRequest request = wideSensorRequest();
    // 0: USB or TCP (no time on the line that the host knows of).
    long lineRateBps = 0;
    // Every k-th turn is sent; 0: as many as the line needs (LinkBudget).
    int scansPerReply = 0;
    std::chrono::nanoseconds jitter{0};
    JitterShape jitterShape = JitterShape::Uniform;
    HostLatency latency = ptyLatency();
    // Every n-th reply is lost on the way (0: none), and so are
    // `lostReplies` in a row from reply `lossFromReply` on (a cable pulled).
    int dropEvery = 0;
    long lossFromReply = -1;
    long lostReplies = 0;
    // Each turn begins up to this much early or late, uniformly: a sensor
    // whose turns are not periodic in its own time.
    std::chrono::nanoseconds turnJitter{0};
    // From reply `restartAtReply` on (-1: never), the sensor's clock reads
    // `stampAfterRestartMs` at that reply's turn and counts on from there:
    // a reset steps the stamps back; a reset that the unwrapping took for a
    // wrap moves them far ahead.
    long restartAtReply = -1;
    double stampAfterRestartMs = 0;
    // The sensor's clock at the host's start, in ms (not whole: the turns
    // begin between ticks).
    double firstSensorMs = 3600123.4;
    // The system clock against the steady one: slewed at `systemSlewPpm`,
    // and stepped by `systemStep` once the steady clock passes
    // `systemStepAfter` from the start (zero step: never).
    double systemSlewPpm = 0;
    std::chrono::nanoseconds systemStep{0};
    std::chrono::nanoseconds systemStepAfter{0};
    std::uint64_t seed = 1;

    // A 30 m class sensor's full field, 1081 steps of three characters.
    static scip::ScanRequest wideSensorRequest();
};

enum class SyntheticTransport {
    Usb,          // a USB port, through a pseudo-terminal: no time on a line
    Tcp,          // loopback TCP
    Serial115200  // an RS-232 line at 115200 bit/s
};

// The streams of the tests and the figures: a 682-step sensor at 10 scans a
// second, or a 1081-step one at 40 (with two characters a value on the
// serial line, which cannot carry three at a useful rate), over `transport`,
// with the drift and the departure jitter given.
SyntheticConditions streamOf(int scansPerSecond, SyntheticTransport transport, double driftPpm,
                             std::chrono::nanoseconds jitter);

struct SyntheticScan {
    ScanArrival arrival;
    // The host time at which the stamp was taken: the truth.
    SteadyTimeNs trueStampSteady;
    SystemTimeNs trueStampSystem;
    long reply = 0;  // replies sent before this one, lost ones included
};

class SyntheticScanArrivals {
  public:
    explicit SyntheticScanArrivals(const SyntheticConditions& conditions);

    // The next scan that reaches the host; lost ones are skipped.
    SyntheticScan next();

    // The k used: every k-th turn is sent.
    int scansPerReply() const { return scansPerReply_; }
    std::chrono::nanoseconds transferTime() const { return transferTime_; }
    // Where the host's steady clock starts.
    static constexpr std::chrono::seconds HOST_START{1000};

  private:
    double uniform();  // in [0, 1)
    std::chrono::nanoseconds exponential(std::chrono::nanoseconds mean);
    std::chrono::nanoseconds latency();
    // The steady time at which the sensor's clock passes `sensorNs` (its
    // reading before any restart).
    SteadyTimeNs hostTimeOf(double sensorNs) const;
    SystemTimeNs systemTimeOf(SteadyTimeNs steady) const;

    SyntheticConditions conditions_;
    std::mt19937_64 random_;
    int scansPerReply_;
    std::chrono::nanoseconds transferTime_;
    double firstTurnSensorNs_;
    long reply_ = 0;
    SteadyTimeNs lineFree_;
    SteadyTimeNs lastArrival_;
};

}  // namespace qrk::test
