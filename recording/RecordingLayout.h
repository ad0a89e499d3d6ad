// SPDX-License-Identifier: Apache-2.0
#pragma once

// A recording's layout: what urg-record writes and every reader of its files
// (urg-sim --replay, the tests) looks for, by these names only. urg-record(1)
// documents them.
//
// The file: MCAP with the profile below, kept as ROS 2's bag tools read it:
// every channel a ROS 2 message in CDR with its ros2msg schema and its
// OFFERED_QOS_KEY (OfferedQos.h), and no "rosbag2" metadata record (the
// newer distributions parse one; a file without it opens in every one).
// Channels (layout LAYOUT_VERSION):
// - RAW_SCAN_TOPIC, a std_msgs/msg/UInt8MultiArray (RawReplyMessage.h):
//   each scan's reply exactly as received, from the echo line to the empty
//   line; log time its last byte's arrival, publish time the host time of
//   its stamp. Metadata: STREAM_COMMAND_KEY, SCAN_INTERVAL_KEY,
//   SCAN_PERIOD_KEY.
// - LASER_SCAN_TOPIC: the scan as a LaserScan (LaserScanSchema.h).
// - MULTI_ECHO_SCAN_TOPIC, in a recording of every echo only: the scan as a
//   MultiEchoLaserScan (LaserScanSchema.h), LASER_SCAN_TOPIC holding the
//   first echoes.
// - DIAGNOSTICS_TOPIC: the link's health as a DiagnosticArray
//   (DiagnosticArrayMessage.h).
// Metadata records: SENSOR_METADATA (the sensor as the session found it, its
// STREAM_COMMAND_KEY and LAYOUT_VERSION_KEY among them) and, at a clean
// close, SESSION_METADATA. Attachments: the replies to VV, PP and II, named
// after those commands.
//
// Layout 1, the files before (no LAYOUT_VERSION_KEY): the raw channel in
// RAW_SCAN_ENCODING with no schema, the reply's bytes as the message; the
// health on HEALTH_TOPIC in JSON. Readers still play those.

#include <chrono>
#include <cstdint>

#include "OfferedQos.h"

namespace qrk::recording {

inline constexpr char PROFILE[] = "ros2";

inline constexpr char LAYOUT_VERSION[] = "2";
inline constexpr char LAYOUT_VERSION_KEY[] = "layout_version";

inline constexpr char RAW_SCAN_TOPIC[] = "/scan/scip";
inline constexpr char LASER_SCAN_TOPIC[] = "/scan";
inline constexpr char MULTI_ECHO_SCAN_TOPIC[] = "/scan/echoes";
inline constexpr char DIAGNOSTICS_TOPIC[] = "/diagnostics";

// The QoS every channel offers a player: reliable, volatile, keep last 10
// (ROS 2's default). A reliable offer reaches every subscriber, the
// best-effort ones of sensor data (RViz, Nav2) and the reliable ones
// (ros2 topic echo, diagnostic aggregators) alike; a best-effort one would
// leave the reliable ones with nothing at playback.
inline constexpr QosOffer CHANNEL_QOS{};

// Layout 1's raw channel, and its health channel: readers still take them.
inline constexpr char RAW_SCAN_ENCODING[] = "scip2";
inline constexpr char HEALTH_TOPIC[] = "/urg/health";
inline constexpr char HEALTH_SCHEMA_NAME[] = "urg/LinkHealth";
inline constexpr char HEALTH_SCHEMA_ENCODING[] = "jsonschema";
inline constexpr char HEALTH_MESSAGE_ENCODING[] = "json";

// The stream command as the sensor echoes it in each scan reply (an
// unlimited stream's echo is the command without its LF).
inline constexpr char STREAM_COMMAND_KEY[] = "stream_command";
// The sensor's time from one scan of the stream to the next, in whole
// microseconds: its scan period times one more than the scans skipped.
inline constexpr char SCAN_INTERVAL_KEY[] = "scan_interval_us";
// One turn of the sensor's mirror, in whole microseconds.
inline constexpr char SCAN_PERIOD_KEY[] = "scan_period_us";

inline constexpr char SENSOR_METADATA[] = "sensor";
inline constexpr char SESSION_METADATA[] = "session";

inline constexpr char VERSION_ATTACHMENT[] = "VV";
inline constexpr char PARAMETER_ATTACHMENT[] = "PP";
inline constexpr char STATE_ATTACHMENT[] = "II";
inline constexpr const char* REPLY_ATTACHMENTS[] = {VERSION_ATTACHMENT, PARAMETER_ATTACHMENT,
                                                    STATE_ATTACHMENT};
inline constexpr char REPLY_MEDIA_TYPE[] = "text/x-scip2";

// What a reader takes from a file as a sensor's: far outside what any sensor
// does, and inside what time arithmetic in nanoseconds can hold.
// A scan interval between these (10000 scans/s to one scan a minute).
inline constexpr std::chrono::microseconds SHORTEST_SCAN_INTERVAL{100};
inline constexpr std::chrono::microseconds LONGEST_SCAN_INTERVAL = std::chrono::minutes(1);
// A recording's scans within this of the first (the sum of its intervals).
inline constexpr std::chrono::nanoseconds LONGEST_RECORDING = std::chrono::hours(24 * 366);
// A reply of the sensor (an attachment), in bytes: a PP or II reply is a
// few hundred.
inline constexpr std::uint64_t LARGEST_REPLY_BYTES = 64 * 1024;

}  // namespace qrk::recording
