#pragma once

// One complete scan as the library hands it out.

#include <chrono>
#include <vector>

namespace qrk {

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
};

}  // namespace qrk
