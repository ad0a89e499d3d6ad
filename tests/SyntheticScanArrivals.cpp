// SPDX-License-Identifier: Apache-2.0
#include "SyntheticScanArrivals.h"

#include <algorithm>
#include <cmath>

#include "LinkBudget.h"

namespace qrk::test {

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Makes up the arrivals of a scan stream together with the true times they should be traced back
// to. next() places a turn on the sensor's clock, converts that to host time, then adds the
// departure delay, the transfer and the host's latency. The reply number, the random numbers, the
// time the line is free and the last arrival carry over between calls, so each result depends on
// the calls before it.
constexpr double NS_PER_MS = 1e6;
constexpr double NS_PER_MINUTE = 60e9;
constexpr double PPM = 1e-6;
// The first turn begins this share of a period after the host's start.
constexpr double FIRST_TURN_SHARE = 0.3;
// 53 random bits make a double in [0, 1).
constexpr double UNIT_PER_BIT53 = 1.0 / 9007199254740992.0;
// 64 bits less these 11 leave the 53 that UNIT_PER_BIT53 scales.
constexpr int SPARE_BITS = 11;

nanoseconds toNs(double ns) {
    return nanoseconds(std::llround(ns));
}

}  // namespace

HostLatency ptyLatency() {
    // A spike share of 0 rules spikes out, since uniform() is never below 0.
    return {15us, 25us, 0, 0ns};
}

HostLatency tcpLatency() {
    return {30us, 50us, 0.02, 1ms};
}

HostLatency loadedHostLatency() {
    // One reply in twenty, on average, is held up by a further 5 ms on average.
    return {50us, 300us, 0.05, 5ms};
}

scip::ScanRequest SyntheticConditions::wideSensorRequest() {
    scip::ScanRequest request;
    request.startStep = 0;
    request.endStep = 1080;
    return request;
}

SyntheticConditions streamOf(int scansPerSecond, SyntheticTransport transport, double driftPpm,
                             nanoseconds jitter) {
    constexpr int SLOW_SCANS_PER_SECOND = 10;
    constexpr long SERIAL_RATE_BPS = 115200;
    SyntheticConditions c;
    c.driftPpm = driftPpm;
    c.jitter = jitter;
    // Any rate other than 10 gets the 25 ms period, which is 40 scans a second.
    if (scansPerSecond == SLOW_SCANS_PER_SECOND) {
        c.scanPeriod = 100ms;
        c.request.startStep = 44;
        c.request.endStep = 725;
    } else {
        c.scanPeriod = 25ms;
        // Short distances take two characters a step instead of three, which shortens the reply on
        // the slow line.
        c.request.values = transport == SyntheticTransport::Serial115200
                               ? scip::StepValues::ShortDistance
                               : scip::StepValues::Distance;
    }
    c.latency = transport == SyntheticTransport::Tcp ? tcpLatency() : ptyLatency();
    c.lineRateBps = transport == SyntheticTransport::Serial115200 ? SERIAL_RATE_BPS : 0;
    return c;
}

SyntheticScanArrivals::SyntheticScanArrivals(const SyntheticConditions& conditions)
    : conditions_(conditions), random_(conditions.seed) {
    std::size_t bytes = scanReplyBytes(conditions.request);
    // The library's reckoning, in whole microseconds, is the line's here.
    transferTime_ = qrk::transferTime(bytes, conditions.lineRateBps);
    // A positive setting overrides the number worked out from the request, period and line rate.
    scansPerReply_ =
        conditions.scansPerReply > 0
            ? conditions.scansPerReply
            : qrk::scansPerReply(
                  conditions.request,
                  std::chrono::duration_cast<std::chrono::microseconds>(conditions.scanPeriod),
                  conditions.lineRateBps);
    // With a 25 ms period the first turn begins 7.5 ms after the sensor's first reading.
    firstTurnSensorNs_ = conditions.firstSensorMs * NS_PER_MS +
                         FIRST_TURN_SHARE * static_cast<double>(conditions.scanPeriod.count());
    lineFree_ = lastArrival_ = SteadyTimeNs(HOST_START);
}

double SyntheticScanArrivals::uniform() {
    return static_cast<double>(random_() >> SPARE_BITS) * UNIT_PER_BIT53;
}

nanoseconds SyntheticScanArrivals::exponential(nanoseconds mean) {
    // Turns a uniform number into an exponential one: 0.5 gives about 0.69 of the mean. uniform()
    // stays below 1, so the logarithm is finite.
    return toNs(-static_cast<double>(mean.count()) * std::log1p(-uniform()));
}

nanoseconds SyntheticScanArrivals::latency() {
    const HostLatency& host = conditions_.latency;
    nanoseconds latency = host.floor + exponential(host.meanExtra);
    if (uniform() < host.spikeShare) {
        latency += exponential(host.meanSpike);
    }
    return latency;
}

// A host time t after the start, the sensor's clock reads its first reading
// plus rate * t + wander * t^2 / 2; this solves that for t.
SteadyTimeNs SyntheticScanArrivals::hostTimeOf(double sensorNs) const {
    // At a drift of 100 ppm without wander, 1 s gained on the sensor's clock is 1 / 1.0001 s,
    // about 999.9 ms, on the host's.
    double gainedNs = sensorNs - conditions_.firstSensorMs * NS_PER_MS;
    double rate = 1 + conditions_.driftPpm * PPM;
    double wanderPerNs = conditions_.driftPpmPerMinute * PPM / NS_PER_MINUTE;
    // The quadratic's root in the form that stays exact for no wander.
    double sinceStartNs =
        2 * gainedNs / (rate + std::sqrt(rate * rate + 2 * wanderPerNs * gainedNs));
    return SteadyTimeNs(HOST_START) + toNs(sinceStartNs);
}

SystemTimeNs SyntheticScanArrivals::systemTimeOf(SteadyTimeNs steady) const {
    // An arbitrary, recent date.
    constexpr std::chrono::seconds SYSTEM_AT_START{1700000000};
    nanoseconds sinceStart = steady - SteadyTimeNs(HOST_START);
    // The slew grows with time: 50 ppm is 500 us after 10 s. A step is added whole to every time
    // from its moment on.
    nanoseconds lead =
        toNs(static_cast<double>(sinceStart.count()) * conditions_.systemSlewPpm * PPM);
    if (conditions_.systemStep != 0ns && sinceStart >= conditions_.systemStepAfter) {
        lead += conditions_.systemStep;
    }
    return SystemTimeNs(SYSTEM_AT_START) + sinceStart + lead;
}

SyntheticScan SyntheticScanArrivals::next() {
    const double turnNs = static_cast<double>(conditions_.scanPeriod.count()) *
                          (1 + conditions_.periodErrorPpm * PPM);
    for (;;) {
        long reply = reply_++;
        // Counted from the reply number rather than summed up, so the jitter of one turn does not
        // shift later ones. With 3 scans a reply, reply 4 begins at turn 12.
        double turns = static_cast<double>(reply) * scansPerReply_;
        double stampSensorNs = firstTurnSensorNs_ + turns * turnNs;
        if (conditions_.turnJitter != 0ns) {
            // Maps [0, 1) to [-1, 1), so a turn may begin early as well as late.
            stampSensorNs +=
                (2 * uniform() - 1) * static_cast<double>(conditions_.turnJitter.count());
        }
        SteadyTimeNs stampSteady = hostTimeOf(stampSensorNs);

        nanoseconds jitter = conditions_.jitterShape == JitterShape::Uniform
                                 ? toNs(uniform() * static_cast<double>(conditions_.jitter.count()))
                                 : exponential(conditions_.jitter);
        // A reply leaves once its turn has ended and its jitter has passed, but waits while the
        // line still carries the one before.
        SteadyTimeNs departure = std::max(hostTimeOf(stampSensorNs + turnNs) + jitter, lineFree_);
        lineFree_ = departure + transferTime_;
        // A reply behind a delayed one cannot overtake it, so arrivals never go back in time.
        lastArrival_ = std::max(lineFree_ + latency(), lastArrival_);
        // Losses are decided after the line and the random numbers have moved on, so a lost reply
        // still takes its time and the others arrive just as they would without the loss. A
        // dropEvery of 4 loses replies 3, 7 and 11.
        bool dropped =
            conditions_.dropEvery > 0 && reply % conditions_.dropEvery == conditions_.dropEvery - 1;
        bool pulled = reply >= conditions_.lossFromReply &&
                      reply < conditions_.lossFromReply + conditions_.lostReplies;
        if (dropped || pulled) {
            continue;
        }

        double clockNs = stampSensorNs;
        if (conditions_.restartAtReply >= 0 && reply >= conditions_.restartAtReply) {
            double restartTurns = static_cast<double>(conditions_.restartAtReply) * scansPerReply_;
            // Shifts the sensor's reading so that the turn of the restart reply reads
            // stampAfterRestartMs and later ones count on from there. The true times were computed
            // before this and stay unaffected.
            clockNs += conditions_.stampAfterRestartMs * NS_PER_MS -
                       (firstTurnSensorNs_ + restartTurns * turnNs);
        }
        SyntheticScan scan;
        // The sensor sends whole milliseconds, so 7.5 becomes 7, while the true stamp keeps the
        // fraction.
        scan.arrival.stampMs = static_cast<long>(std::floor(clockNs / NS_PER_MS));
        scan.arrival.lastByteSteady = lastArrival_;
        scan.arrival.lastByteSystem = systemTimeOf(lastArrival_);
        scan.arrival.transferTime = transferTime_;
        scan.arrival.scanPeriod = conditions_.scanPeriod;
        scan.trueStampSteady = stampSteady;
        scan.trueStampSystem = systemTimeOf(stampSteady);
        // Lost replies are counted too, so a gap in these numbers shows a loss.
        scan.reply = reply;
        return scan;
    }
}

}  // namespace qrk::test
