// SPDX-License-Identifier: Apache-2.0
#pragma once

// One complete scan as the library hands it out, with every quantity the
// stream carries (StreamDescription::stepContent says which): the fields
// for those it does not carry stay empty.

#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>
#include <vector>

namespace qrk {

// The sensor's own clock, as its scans' stamps carry it: milliseconds since
// it started counting, on its own crystal. Its time points mix with no host
// clock's: measuredAt is the host's estimate of the same instant.
struct SensorClock {
    using rep = std::int64_t;
    using period = std::milli;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<SensorClock>;
    static constexpr bool is_steady = false;  // it steps back when the sensor restarts
};

// When a scan's reply leaves the sensor, in turns after its stamp: the
// library takes it to go as the turn after the one measured ends, one turn
// after the stamp (the sensor's clock at the scan's start). A sensor that
// sends later than that by a fixed delay gives every measuredAt that much
// late, which no estimate from the stream can see: Sensor::setTimeOffset()
// corrects it.
inline constexpr double REPLY_DEPARTURE_TURNS = 1.0;

struct Scan {
    // The most echoes a step of a multi-echo stream carries.
    static constexpr int MAX_ECHOES = 3;

    // One range per value of the stream (StreamDescription::valuesPerScan(),
    // from its first step on), in millimetres; for a multi-echo stream each
    // step's nearest echo. Values outside the geometry's distance bounds are
    // the sensor's error codes, passed on as they came.
    std::vector<long> rangesMm;

    // The strength of each range's return, one per value, in the sensor's
    // own unit (no calibration); empty unless the stream carries intensity.
    std::vector<long> intensities;

    // Multi-echo streams only (empty otherwise): every echo of each value,
    // nearest first, MAX_ECHOES slots a value: value i's echo j is at
    // i * MAX_ECHOES + j, for j < echoCounts[i] (1 to MAX_ECHOES); the other
    // slots hold 0. echoIntensities likewise, when the stream carries
    // intensity.
    std::vector<long> echoRangesMm;
    std::vector<long> echoIntensities;
    std::vector<std::uint8_t> echoCounts;

    // The sensor's clock when the scan began: its 24-bit millisecond value
    // plus 2^24 ms for every wrap counted since the stream started. A step
    // back of at most half the clock's range is a restart (a sensor reset),
    // not a wrap: the time steps back with it. A step ahead by far more than
    // the host's time since the scan before is a restart or a damaged stamp,
    // and the time follows it.
    SensorClock::time_point sensorTime{};

    // When the scan's last byte arrived, on this computer's monotonic clock
    // and on its wall clock.
    std::chrono::steady_clock::time_point arrivalSteady{};
    std::chrono::system_clock::time_point arrivalSystem{};

    // When the scan began (the instant of sensorTime) on this computer's
    // clocks, as the library estimates it from the stream itself: the
    // sensor's clock mapped onto the host's (offset and drift), the reply's
    // time on the line and REPLY_DEPARTURE_TURNS taken off its arrival, then
    // the sensor's time offset added (Sensor::setTimeOffset). The true instant
    // lies within measuredAtError of it for 99 % of scans, as far as the
    // stream can show: a delay that every scan shares (the host's own, from
    // the wire to the library: a fraction of a millisecond on a busy
    // machine) looks like part of the clocks' offset, and every estimate is
    // that much late. The error is wide while the estimate learns, in the
    // first seconds of a stream and after a restart of the sensor's clock.
    std::chrono::system_clock::time_point measuredAt{};
    std::chrono::steady_clock::time_point measuredAtSteady{};
    std::chrono::nanoseconds measuredAtError{0};

    // The scan's reply as received, from its echo line to the empty line
    // that ends it: for a recording that plays the stream again byte for
    // byte.
    std::string reply;

    // Scans of the stream this caller never got between the scan handed out
    // before and this one, from two sources:
    // - those the line or the sensor lost, from the gap between the sensor
    //   times of the scans received around them (a gap of k scan intervals
    //   is k - 1 lost); none are counted across a restart of the sensor's
    //   clock or a stamp that jumps, where the gap says nothing;
    // - those that were received but passed over: dropped from the library's
    //   queue for a caller who fell behind, or skipped by latest(); always
    //   counted, for the first scan handed out too.
    long lostBefore = 0;
};

}  // namespace qrk
