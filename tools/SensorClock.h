// SPDX-License-Identifier: Apache-2.0
#pragma once

// The sensor's own clock: an oscillator that runs at its own rate against the
// host's steady clock, and the 24-bit millisecond counter it drives, the one
// scan stamps, II's TIME and TM1 read. The motor turns on it too, so scans
// are periodic in the sensor's time, not the host's.
//
// Pure: host time comes in as the time since the simulator started.

#include <chrono>

namespace qrk::sim {

// Time on the host's steady clock since the simulator started.
using SinceStart = std::chrono::nanoseconds;
// Time on the sensor's oscillator since the simulator started: SinceStart
// scaled by the sensor's rate.
using SensorTime = std::chrono::nanoseconds;

class SensorClock {
  public:
    // The most the oscillator may be off the host's rate either way (10 %):
    // far beyond any crystal, enough for a test to make drift plain in seconds.
    static constexpr double LARGEST_DRIFT_PPM = 1e5;

    // Reads 0 at start and runs exactly at the host's rate.
    SensorClock() = default;
    // A clock whose counter reads `offset` at start (0 to the codec's
    // TIMESTAMP_MODULO_MS - 1) and whose oscillator runs `driftPpm` parts per
    // million faster than the host's (negative: slower; within
    // +-LARGEST_DRIFT_PPM).
    SensorClock(std::chrono::milliseconds offset, double driftPpm);

    double driftPpm() const { return driftPpm_; }

    // The sensor's time when the host's is `host`: host * (1 + drift), to
    // the nanosecond below.
    SensorTime sensorTime(SinceStart host) const;
    // The first host time at which the sensor's time has reached `sensor`.
    SinceStart hostTime(SensorTime sensor) const;

    // Turns of a motor with `period` (sensor time) ended by host time `host`.
    long turnsEndedBy(SinceStart host, std::chrono::microseconds period) const;
    // The host time at which turn `turn` begins (turn 0 at start).
    SinceStart turnStart(long turn, std::chrono::microseconds period) const;

    // The counter at sensor time `at`, as sent: whole milliseconds since it
    // last read 0, modulo TIMESTAMP_MODULO_MS.
    long readingMs(SensorTime at) const;
    // The counter reads 0 at sensor time `at` and counts on from there (RS).
    void restart(SensorTime at) { counterZero_ = at; }

  private:
    double driftPpm_ = 0;
    SensorTime counterZero_{0};  // when the counter read 0; before start by the offset
};

}  // namespace qrk::sim
