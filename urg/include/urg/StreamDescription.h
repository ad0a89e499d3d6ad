// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scan stream the library started, as it asked the sensor for it: what
// every scan of it carries and how far apart the scans come. Decided once,
// when the stream starts, and the same for every scan of it.

#include <chrono>
#include <string>

namespace qrk {

// What each step of a scan carries besides its range.
enum class StepContent {
    Distance,           // a range
    DistanceIntensity,  // a range and the strength of its return
    Echoes,             // 1 to Scan::MAX_ECHOES ranges, nearest first
    EchoesIntensity,    // 1 to Scan::MAX_ECHOES ranges with their intensities
};

struct StreamDescription {
    // The command that started the stream, without its line feed, as every
    // scan reply of it echoes it ("MD0000108001000"); empty while no stream
    // runs.
    std::string command;
    StepContent stepContent = StepContent::Distance;
    // Characters a value takes on the line: 3, or 2 in the short form of
    // distance streams (ranges up to 4095 mm).
    int valueChars = 0;
    // The steps the scans cover, as Geometry numbers them.
    int firstStep = 0;
    int lastStep = 0;
    // Neighbouring steps merged into one value, its nearest range (1: every
    // step its own value); the angular resolution of the scans is this many
    // times Geometry::angularResolutionRad().
    int clusterSteps = 1;
    // Every scanEvery-th scan of the sensor is sent (1: every one).
    int scanEvery = 1;
    // The sensor's time from one scan of the stream to the next: scanEvery
    // scan periods. 1 s divided by it is the rate the stream comes at when
    // nothing is lost.
    std::chrono::microseconds scanInterval{0};

    // Values in each scan: one per cluster of steps from firstStep to
    // lastStep, the last cluster possibly shorter; 0 while no stream runs.
    constexpr int valuesPerScan() const {
        return clusterSteps < 1 || command.empty()
                   ? 0
                   : (lastStep - firstStep + clusterSteps) / clusterSteps;
    }
};

}  // namespace qrk
