// SPDX-License-Identifier: Apache-2.0
#include "SessionMetadata.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "HealthMessage.h"
#include "TransportName.h"

namespace qrk::record {

namespace {

using std::chrono::microseconds;

std::string text(long value) {
    return std::to_string(value);
}

}  // namespace

std::string recorderLibraryName() {
    return std::string("tarvik urg-record ") + TARVIK_VERSION;
}

// The empty command is what tells that no scan has come, so a stream description must be stored
// with its command and interval together.
microseconds scanInterval(const SessionSensor& sensor) {
    return sensor.stream.command.empty() ? sensor.geometry.scanPeriod()
                                         : sensor.stream.scanInterval;
}

// Gives a usable result before the first scan and a more exact one after it, so callers have to
// ask again once sensor.stream is filled in; the copy returned does not follow later changes.
LaserScanGeometry laserScanGeometry(const SessionSensor& sensor) {
    const Geometry& geometry = sensor.geometry;
    LaserScanGeometry scan;
    scan.stepsPerTurn = geometry.stepsPerTurn;
    scan.frontStep = geometry.frontStep;
    // Before the first scan no command is known: the whole field, as the
    // library asks for it.
    scan.firstStep = sensor.stream.command.empty() ? geometry.firstStep : sensor.stream.firstStep;
    // A cluster is at least one step: 0 becomes 1, while 3 stays 3.
    scan.clusterSteps = std::max(sensor.stream.clusterSteps, 1);
    scan.turnPeriod = geometry.scanPeriod();
    scan.scanInterval = scanInterval(sensor);
    scan.minRangeMm = geometry.minDistanceMm;
    scan.maxRangeMm = geometry.maxDistanceMm;
    return scan;
}

// Metadata values are strings, so numbers are written in decimal with the unit in the key. The map
// is a snapshot: built before the first scan, it would hold an empty stream command.
mcap::StringMap sensorMetadata(const SessionSensor& sensor) {
    const SensorIdentity& identity = sensor.identity;
    const Geometry& geometry = sensor.geometry;
    return {
        {"vendor", identity.vendor},
        {"product", identity.product},
        {"firmware", identity.firmware},
        {"protocol", identity.protocol},
        {"serial_number", identity.serialNumber},
        {"model", identity.model},
        {"device", sensor.link.device},
        {"transport", programs::transportName(sensor.link.transport)},
        {"bit_rate_bps", text(sensor.link.bitRateBps)},
        {"found_at_bps", text(sensor.link.foundAtBps)},
        {"min_distance_mm", text(geometry.minDistanceMm)},
        {"max_distance_mm", text(geometry.maxDistanceMm)},
        {"steps_per_turn", text(geometry.stepsPerTurn)},
        {"first_step", text(geometry.firstStep)},
        {"last_step", text(geometry.lastStep)},
        {"front_step", text(geometry.frontStep)},
        {"motor_rpm", text(geometry.motorRpm)},
        {recording::STREAM_COMMAND_KEY, sensor.stream.command},
        {"recorder_version", TARVIK_VERSION},
        // The library is built with the recorder, from the same tree.
        {"library_version", TARVIK_VERSION},
        {recording::LAYOUT_VERSION_KEY, recording::LAYOUT_VERSION},
        {"started_at", isoUtc(sensor.startedAt)},
    };
}

// Both times are whole microseconds, so 100 ms reads "100000". The interval follows the stream,
// while the period is that of the sensor's geometry.
mcap::StringMap rawScanChannelMetadata(const SessionSensor& sensor) {
    return {
        {recording::STREAM_COMMAND_KEY, sensor.stream.command},
        {recording::SCAN_INTERVAL_KEY, text(static_cast<long>(scanInterval(sensor).count()))},
        {recording::SCAN_PERIOD_KEY, text(static_cast<long>(sensor.geometry.scanPeriod().count()))},
    };
}

// Starts from the link's counts and adds the ending; an entry of the same key would be replaced.
mcap::StringMap sessionMetadata(const LinkHealth& health, const FileEnd& end) {
    mcap::StringMap entries = healthCountsText(health);
    entries["elapsed_s"] = secondsText(end.elapsedS);
    entries["ended_at"] = isoUtc(end.endedAt);
    entries["ended_by"] = end.reason;
    entries["file_scans"] = std::to_string(end.fileScans);
    if (!end.detail.empty()) {
        entries["detail"] = end.detail;
    }
    // Left out when unknown, so that a reader can tell "not confirmed" ("false") from a file for
    // which the question was never answered.
    if (end.laserOff) {
        entries["laser_off"] = *end.laserOff ? "true" : "false";
    }
    return entries;
}

std::string isoUtc(WallTimeNs time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    // floor, not a cast, keeps the remainder from going negative before 1970: 1 ms before the
    // epoch is second -1 plus 999 ms, which prints as 23:59:59.999.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const time_t asTimeT = static_cast<time_t>(wholeSeconds.count());
    // The rest is cut off, not rounded, so 123.9 ms gives 123 and can never carry into the next
    // second.
    const long ms =
        static_cast<long>(duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count());
    tm utc{};
    // Fills the caller's own struct, unlike gmtime, whose result is shared between calls.
    gmtime_r(&asTimeT, &utc);
    // The sample text sizes the buffer: 19 characters and the terminator, which fits as long as
    // the year has four digits.
    char whole[sizeof "2024-12-24T21:03:04"];
    std::strftime(whole, sizeof whole, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[sizeof ".123Z" + 2];
    // Padded with zeros to three digits, so 7 ms becomes ".007Z" and texts of equal length sort by
    // time.
    std::snprintf(fraction, sizeof fraction, ".%03uZ", static_cast<unsigned>(ms) % 1000u);
    return std::string(whole) + fraction;
}

}  // namespace qrk::record
