// SPDX-License-Identifier: Apache-2.0
#pragma once

// Recordings for the replay's tests, written in urg-record's layout with its
// MCAP writer and ROS 2 messages: the "sensor" metadata, the VV, PP and II
// attachments, the raw channel "/scan/scip" (the scan replies as received),
// "/scan" (LaserScan), the health about once a second, and the "session"
// metadata at the close; in layout 2 (the raw replies and the health as ROS 2
// messages, "/diagnostics") or layout 1 (the files before: the raw replies
// as they are, "/urg/health" in JSON). Their content comes from urg-sim's own
// parts (synthesizedRecording) or from a live session the library read
// (recordFromSensor); what a file leaves out can be chosen, for the error
// tests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <urg/Sensor.h>

#include "Scene.h"
#include "WallTime.h"

namespace qrk::test {

struct RecordedScan {
    std::string reply;      // from the echo line to the empty line, as received
    WallTimeNs arrival;     // its last byte's arrival: the log time
    WallTimeNs measuredAt;  // the host time of its stamp: the publish time
};

struct RecordingContent {
    std::string versionReply;
    std::string parameterReply;
    std::string statusReply;
    std::string streamCommand;  // without its LF
    std::chrono::microseconds scanInterval{0};
    std::vector<RecordedScan> scans;

    // What a file may leave out.
    bool withRawChannel = true;
    std::vector<std::string> attachments = {"VV", "PP", "II"};
    bool withStreamCommand = true;  // in the raw channel's and the sensor metadata
    bool withScanInterval = true;   // in the raw channel's metadata
    bool withHealth = true;
    int layout = 2;
};

// Writes `content` to `path` (replacing a file there) and closes it. Empty on
// success, else what failed.
std::string writeRecording(const std::string& path, const RecordingContent& content);

// The arrival of the first scan of a synthesized recording:
// 2024-03-01T12:00:00Z and a part of a second.
inline constexpr WallTimeNs FIRST_ARRIVAL{std::chrono::nanoseconds(1'709'294'400'250'000'000)};

// A session of urg-sim's simulated `modelClass` ("A240", "C270") seeing its
// room (or `scene`), `scans` scans of an unlimited stream of `values` (MD for
// distances) over the whole measurable field:
// the replies its responder gives, arriving at intervals that differ from
// the scan period by up to a few milliseconds (the pattern in the .cpp), so
// that a replay's pace is measured against uneven intervals. Stamps start
// at `clockOffset` ms.
RecordingContent synthesizedRecording(const std::string& modelClass, int scans,
                                      long clockOffsetMs = 0, const sim::Scene* scene = nullptr,
                                      scip::StepValues values = scip::StepValues::Distance);

// Reads `scans` scans from `sensor` (open; its stream not started) as
// urg-record would: its identity's replies, readState()'s reply, then the
// stream. Nothing, with `error` set, when the sensor fails.
std::optional<RecordingContent> recordFromSensor(Sensor& sensor, int scans, std::string* error);

// The bytes of the file at `path`; empty when it cannot be read.
std::string contentsOf(const std::string& path);

// A message of the raw channel: the reply it holds, and its times.
struct RawMessage {
    std::string data;
    std::uint64_t logTimeNs = 0;
    std::uint64_t publishTimeNs = 0;
};

// The raw channel's messages of the recording at `path`, in file order, read
// with the MCAP reader; nothing, with `error` set, when it cannot be read.
std::optional<std::vector<RawMessage>> rawMessagesOf(const std::string& path, std::string* error);

}  // namespace qrk::test
