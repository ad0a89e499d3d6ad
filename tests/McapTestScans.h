// SPDX-License-Identifier: Apache-2.0
#pragma once

// A recording's content for the MCAP tests: scans of a C270-class sensor
// (1081 readings, 40 scans a second) with readings of every kind, their raw
// SCIP-like reply text, and the writer's set-up of the two scan channels.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LaserScanMessage.h"
#include "LaserScanSchema.h"
#include "McapWriter.h"
#include "RecordingLayout.h"

namespace qrk::test {

using recording::LASER_SCAN_TOPIC;
using recording::RAW_SCAN_ENCODING;
using recording::RAW_SCAN_TOPIC;
inline constexpr std::chrono::milliseconds SCAN_INTERVAL{25};
inline constexpr int READINGS = 1081;
// 2024-01-01T00:00:00Z plus a part of a second, so that nanoseconds show.
inline constexpr WallTimeNs FIRST_SCAN_TIME{std::chrono::nanoseconds(1'704'067'200'123'456'789)};

inline LaserScanGeometry c270Geometry() {
    LaserScanGeometry geometry;
    geometry.stepsPerTurn = 1440;
    geometry.frontStep = 540;
    geometry.firstStep = 0;
    geometry.clusterSteps = 1;
    geometry.turnPeriod = std::chrono::milliseconds(25);
    geometry.scanInterval = SCAN_INTERVAL;
    geometry.minRangeMm = 23;
    geometry.maxRangeMm = 30000;
    return geometry;
}

// Scan `index`: distances that change from scan to scan, with an error code
// (below DMIN) and a value past DMAX among them.
inline std::vector<long> scanRanges(int index) {
    std::vector<long> ranges(READINGS);
    for (int i = 0; i < READINGS; ++i) {
        ranges[i] = 500 + (i * 37 + index * 11) % 29000;
    }
    ranges[index % READINGS] = 1;              // "nothing in range"
    ranges[(index + 500) % READINGS] = 65533;  // beyond DMAX
    return ranges;
}

inline std::string rawReply(int index) {
    return "MD0000108001000\n99b\nscan " + std::to_string(index) + "\n\n";
}

inline WallTimeNs scanTime(int index) {
    return FIRST_SCAN_TIME + index * std::chrono::nanoseconds(SCAN_INTERVAL);
}

struct ScanChannels {
    std::uint16_t raw = 0;
    std::uint16_t scan = 0;
};

// The raw channel (no schema), the LaserScan schema and its channel.
inline ScanChannels addScanChannels(McapWriter& writer) {
    ScanChannels channels;
    auto raw = writer.addChannel(RAW_SCAN_TOPIC, RAW_SCAN_ENCODING, 0, {{"sensor", "C270"}});
    auto schema =
        writer.addSchema(LASER_SCAN_SCHEMA_NAME, ROS2MSG_SCHEMA_ENCODING, laserScanSchemaText());
    EXPECT_TRUE(raw.ok() && schema.ok()) << raw.detail() << schema.detail();
    if (schema.ok()) {
        auto scan = writer.addChannel(LASER_SCAN_TOPIC, CDR_MESSAGE_ENCODING, *schema);
        EXPECT_TRUE(scan.ok()) << scan.detail();
        channels.scan = scan.ok() ? *scan : 0;
    }
    channels.raw = raw.ok() ? *raw : 0;
    return channels;
}

// Writes scan `index` on both channels, as a recorder would: raw bytes at
// arrival, the LaserScan with the estimated time of the scan. Publish time
// and stamp are 2 ms before arrival.
inline McapResult<Done> writeScan(McapWriter& writer, const ScanChannels& channels, int index,
                                  std::vector<std::uint8_t>& cdr) {
    WallTimeNs arrival = scanTime(index);
    WallTimeNs taken = arrival - std::chrono::milliseconds(2);
    auto encoded = encodeLaserScan(c270Geometry(), taken, scanRanges(index), cdr);
    EXPECT_TRUE(encoded.ok()) << encoded.detail();
    auto raw = writer.writeMessage(channels.raw, arrival, taken, rawReply(index));
    if (!raw.ok()) {
        return raw;
    }
    return writer.writeMessage(channels.scan, arrival, taken, cdr);
}

}  // namespace qrk::test
