// SPDX-License-Identifier: Apache-2.0
#pragma once

// One complete scan as the library hands it out.

#include <chrono>
#include <string>
#include <vector>

namespace qrk {

// When a scan's reply leaves the sensor, in turns after its stamp: the
// library takes it to go as the turn after the one measured ends, one turn
// after the stamp (the sensor's clock at the scan's start). A sensor that
// sends later than that by a fixed delay gives every measuredAt that much
// late, which no estimate from the stream can see: Sensor::setTimeOffset()
// corrects it.
inline constexpr double REPLY_DEPARTURE_TURNS = 1.0;

struct Scan {
    // One range per step of the field, from the first measurable step on,
    // in millimetres. Values outside the geometry's distance bounds are the
    // sensor's error codes, passed on as they came.
    std::vector<long> rangesMm;

    // The sensor's clock when the scan began, in milliseconds: its 24-bit
    // value plus 2^24 ms for every wrap counted since the stream started.
    // A step back of at most half the clock's range is a restart (a sensor
    // reset), not a wrap: the time steps back with it.
    std::chrono::milliseconds sensorTime{0};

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

    // Scans of the stream lost right before this one, whether the line, the
    // sensor or a caller who fell behind lost them, counted from the sensor's
    // time stamps: a gap of k scan intervals is k - 1 lost. 0 for the first
    // scan and after a restart of the sensor's clock.
    long lostBefore = 0;
};

}  // namespace qrk
