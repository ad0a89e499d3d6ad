// SPDX-License-Identifier: Apache-2.0
#include "SensorClock.h"

#include <cmath>

#include "ScipCodec.h"

namespace qrk::sim {

namespace {

constexpr double PER_MILLION = 1e6;

}  // namespace

SensorClock::SensorClock(std::chrono::milliseconds offset, double driftPpm)
    : driftPpm_(driftPpm), counterZero_(-offset) {}

SensorTime SensorClock::sensorTime(SinceStart host) const {
    // The whole host time plus the drift's share of it, so that no drift is
    // exact and the rounding stays within the share; dividing by a million,
    // rather than multiplying by its inverse, keeps whole results exact.
    const double gainedNs = std::floor(static_cast<double>(host.count()) * driftPpm_ / PER_MILLION);
    return SensorTime(host.count() + static_cast<SensorTime::rep>(gainedNs));
}

SinceStart SensorClock::hostTime(SensorTime sensor) const {
    const double rate = 1 + driftPpm_ / PER_MILLION;
    SinceStart host(static_cast<SinceStart::rep>(std::ceil(sensor.count() / rate)));
    // The division rounds; step to the first nanosecond that gets there.
    while (sensorTime(host - SinceStart(1)) >= sensor) {
        host -= SinceStart(1);
    }
    while (sensorTime(host) < sensor) {
        host += SinceStart(1);
    }
    return host;
}

long SensorClock::turnsEndedBy(SinceStart host, std::chrono::microseconds period) const {
    return static_cast<long>(sensorTime(host) / period);
}

SinceStart SensorClock::turnStart(long turn, std::chrono::microseconds period) const {
    return hostTime(period * turn);
}

long SensorClock::readingMs(SensorTime at) const {
    const auto sinceZero = std::chrono::floor<std::chrono::milliseconds>(at - counterZero_);
    long reading = static_cast<long>(sinceZero.count() % scip::TIMESTAMP_MODULO_MS);
    return reading < 0 ? reading + scip::TIMESTAMP_MODULO_MS : reading;
}

}  // namespace qrk::sim
