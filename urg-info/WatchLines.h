// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lines of `urg-info --watch`: for people (a table, a line a second), or
// for programs (one JSON object a line, its field names in urg-info(1)).
// Pure: figures in, text out.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <urg/StreamDescription.h>

#include "WatchTally.h"

namespace qrk::info {

// What the watch says before the first second.
struct WatchStart {
    std::string device;
    std::string model;                          // MODL
    std::string serialNumber;                   // SERI
    double sensorScansPerSecond = 0;            // its motor's turns a second
    std::chrono::microseconds scanInterval{0};  // of the stream, as it started
    std::string status;                         // STAT, asked before the stream started
    // How long the watch is to run; nothing: until a stop signal.
    std::optional<std::chrono::milliseconds> duration;
    // Steps grouped into each reading on a line too slow for every tenth
    // scan at full resolution (1: none), and the readings' spacing.
    int clusterSteps = 1;
    double readingSpacingDeg = 0;
    StepContent content = StepContent::Distance;  // what each step of the stream carries
};

// What a stream of `content` carries, as the first line says it:
// "distances", "distances and intensities", "echoes", "echoes and their intensities".
const char* carriedText(StepContent content);

// How the watch ended, for its summary.
struct WatchEnd {
    // STAT, asked once the stream had stopped; nothing when it could not be.
    std::optional<std::string> status;
    // The library's line for a stream that failed (link lost, no scan for a
    // while); empty when it ran as it should.
    std::string failure;
};

// True when the watch found the link well: nothing lost, nothing damaged,
// no failure.
bool watchWell(const WatchFigures& total, const WatchEnd& end);

// For people: the lines before the table (the sensor, the stream's rate,
// its status), then the table's heading.
std::vector<std::string> startLines(const WatchStart& start);
// One line of the table, for the window `figures` covers.
std::string secondLine(const WatchFigures& figures);
// The status at the end, and one summary line of the whole watch.
std::vector<std::string> summaryLines(const WatchFigures& total, const WatchEnd& end);

// For programs: one JSON object each, "type" "start", "second" or "summary".
std::string startJson(const WatchStart& start);
std::string secondJson(const WatchFigures& figures);
std::string summaryJson(const WatchFigures& total, const WatchEnd& end);

}  // namespace qrk::info
