// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a recording of a session holds besides its messages, in the layout
// of RecordingLayout.h: the sensor as the session found it (the "sensor"
// metadata, the replies its attachments hold), the raw channel's metadata,
// and the "session" metadata that a clean close adds.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <urg/Geometry.h>
#include <urg/LinkHealth.h>
#include <urg/LinkInfo.h>
#include <urg/SensorInfo.h>
#include <urg/StreamDescription.h>

#include "LaserScanMessage.h"
#include "McapRecords.h"
#include "RecordingLayout.h"
#include "WallTime.h"

namespace qrk::record {

// The Header's library field: "tarvik urg-record VERSION".
std::string recorderLibraryName();

// The sensor as the session found it, and when.
struct SessionSensor {
    SensorIdentity identity;
    Geometry geometry;
    LinkInfo link;
    SensorState state;
    WallTimeNs identityReadAt{};  // when VV and PP had been read
    WallTimeNs stateReadAt{};     // when II had been read
    WallTimeNs startedAt{};       // when the stream had started
    // The stream as the library started it; empty until the first scan has
    // come.
    StreamDescription stream;
};

// The sensor's time from one scan of the stream to the next: the stream's,
// or the scan period before the first scan.
std::chrono::microseconds scanInterval(const SessionSensor& sensor);

// The scans' geometry for their LaserScan messages.
LaserScanGeometry laserScanGeometry(const SessionSensor& sensor);

// The "sensor" metadata: identity, link, geometry, stream command, versions
// (the layout's among them) and the time the stream started.
mcap::StringMap sensorMetadata(const SessionSensor& sensor);
// The metadata of the raw scan channel: stream_command, scan_interval_us,
// scan_period_us.
mcap::StringMap rawScanChannelMetadata(const SessionSensor& sensor);

// How a file of the session ended.
struct FileEnd {
    // What ended it: "SIGINT", "SIGTERM", "SIGHUP", "duration", "link lost",
    // "no scans", "split size", "split duration", "event over", "write failed".
    std::string reason;
    std::string detail;  // the sensor's or the file's one-line text; empty when none
    // Whether the sensor confirmed the laser off at the session's end; none
    // for a file closed while the session goes on.
    std::optional<bool> laserOff;
    WallTimeNs endedAt{};
    double elapsedS = 0;          // since the stream started
    std::uint64_t fileScans = 0;  // scans in this file
};

// The "session" metadata a file gets at a clean close: the link's counts,
// the time and the reason it ended.
mcap::StringMap sessionMetadata(const LinkHealth& health, const FileEnd& end);

// `time` as ISO 8601 in UTC to the millisecond: "2024-12-24T21:03:04.123Z".
std::string isoUtc(WallTimeNs time);

}  // namespace qrk::record
