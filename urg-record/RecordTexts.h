// SPDX-License-Identifier: Apache-2.0
#pragma once

// The lines urg-record writes on standard error, after its name: the start,
// each event as it happens, what the files did, the end, and the status
// line a terminal shows. Times are seconds since the stream started.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "RecordCommandLine.h"
#include "SessionFiles.h"

namespace qrk::record {

// What every line begins with.
inline constexpr char MESSAGE_PREFIX[] = "urg-record: ";

// "recording SIM-URG-30 on /dev/pts/3 into run.mcap; Ctrl-C stops" and the
// forms of the other modes.
std::string startLine(const RecordPlan& plan, const std::string& model, const std::string& device,
                      const std::string& firstPath, int pid);

// "3 scans lost before the scan at 12.345 s"
std::string lostLine(long lost, double atS);
// "damaged reply at 12.345 s: WHY", or "2 damaged replies at ..., the last: WHY"
std::string damagedLine(std::uint64_t damaged, const std::string& lastDamage, double atS);
// "5 scans dropped at 12.345 s: writing fell behind the sensor"
std::string droppedLine(std::uint64_t dropped, double atS);
// "at 12.345 s: WHAT; the recording stops"
std::string sensorEndLine(const std::string& what, double atS);
// "at 12.345 s: WHAT; recording on": a failure that may pass
std::string sensorSilentLine(const std::string& what, double atS);
// "at 12.345 s: cannot write DETAIL; the recording stops"
std::string writeFailedLine(const std::string& detail, double atS);
// "the scans from 12.345 s on have no LaserScan, only their reply: WHY",
// `message` the type that could not be made.
std::string noScanMessageLine(const char* message, const std::string& why, double atS);
// "SIGUSR1 at 12.345 s ignored: it is the trigger of --trigger only"
std::string ignoredTriggerLine(double atS);

// What a notice of the files tells; `start` is when the stream started.
std::string noticeLine(const FileNotice& notice, std::chrono::steady_clock::time_point start);

// The last line: how the recording ended and what it holds.
struct SessionSummary {
    std::string endedBy;  // "SIGINT", "duration", "link lost", ...
    double elapsedS = 0;
    std::uint64_t scans = 0;
    std::uint64_t lost = 0;
    std::uint64_t damaged = 0;
    FileMode mode = FileMode::Whole;
    std::vector<std::string> paths;  // the files written, in order
    std::uint64_t bytes = 0;         // in all of them
};
// "stopped by SIGINT after 60.0 s: 2400 scans, 0 lost, 0 damaged, in run.mcap (18.8 MB)"
std::string summaryLine(const SessionSummary& summary);

// What the status line shows.
struct StatusFigures {
    std::chrono::steady_clock::duration elapsed{};
    std::uint64_t scans = 0;
    double scansPerSecond = 0;        // over the last stretch
    double sensorScansPerSecond = 0;  // what the stream sends; 0 until known
    std::uint64_t lost = 0;
    FileMode mode = FileMode::Whole;
    // The file open, if any (a trigger's wait has none) and its size; for
    // a trigger's file also the time still to go.
    std::string path;
    std::uint64_t fileBytes = 0;
    std::chrono::steady_clock::duration toGo{};
    // A trigger: what the ring holds.
    std::chrono::steady_clock::duration kept{};
    std::uint64_t keptBytes = 0;
};
// "0:01:23  3320 scans  40.0 of 40.0 scans/s  0 lost  25.9 MB in run.mcap"
std::string statusText(const StatusFigures& figures);

// Decimal megabytes with one decimal: "25.9 MB".
std::string megabytesText(std::uint64_t bytes);

}  // namespace qrk::record
