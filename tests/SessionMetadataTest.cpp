// SPDX-License-Identifier: Apache-2.0
// What a recording says of its stream besides the scans: the stream command
// taken from the first scan's echo, the scan interval and LaserScan geometry
// it gives, and the lines and status line the user reads.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "RecordTexts.h"
#include "SessionMetadata.h"

namespace {

using qrk::test::operator<<;

using namespace qrk::record;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// An A240 class: steps 44 to 725, front 384, 100 ms a turn.
SessionSensor a240() {
    SessionSensor sensor;
    sensor.geometry = {20, 5600, 1024, 44, 725, 384, 600};
    return sensor;
}

struct EchoCase {
    const char* name;
    std::string reply;
    bool learnt;
    microseconds interval;  // with what was learnt, or the turn when nothing was
    int firstStep;
    int clusterSteps;
};

const EchoCase ECHO_CASES[] = {
    {"EveryScan", "MD0044072501000\n99b\n...\n\n", true, microseconds(100'000), 44, 1},
    // A slow line: every tenth scan, three steps merged, a part of the field.
    {"EveryTenthOfAPart", "MD0100060003900\n99b\n...\n\n", true, microseconds(1'000'000), 100, 3},
    {"TwoCharacterValues", "MS0044072500000\n99b\n\n", true, microseconds(100'000), 44, 1},
    {"NoStreamCommand", "GD0044072501\n00P\n\n", false, microseconds(100'000), 44, 1},
    {"PastTheLastStep", "MD0044099901000\n99b\n\n", false, microseconds(100'000), 44, 1},
    {"NoEchoLine", "", false, microseconds(100'000), 44, 1},
};

class StreamCommandEcho : public testing::TestWithParam<EchoCase> {};

TEST_P(StreamCommandEcho, GivesTheIntervalAndGeometry) {
    const EchoCase& c = GetParam();
    SessionSensor sensor = a240();
    EXPECT_EQ(learnStreamCommand(sensor, c.reply), c.learnt);
    EXPECT_EQ(sensor.streamCommand, c.learnt ? c.reply.substr(0, c.reply.find('\n')) : "");
    EXPECT_EQ(scanInterval(sensor), c.interval);
    const qrk::LaserScanGeometry geometry = laserScanGeometry(sensor);
    EXPECT_EQ(geometry.firstStep, c.firstStep);
    EXPECT_EQ(geometry.clusterSteps, c.clusterSteps);
    EXPECT_EQ(geometry.scanInterval, c.interval);
    EXPECT_EQ(geometry.turnPeriod, milliseconds(100));
    const qrk::mcap::StringMap channel = rawScanChannelMetadata(sensor);
    EXPECT_EQ(channel.at("scan_interval_us"), std::to_string(c.interval.count()));
    EXPECT_EQ(channel.at("scan_period_us"), "100000");
}

INSTANTIATE_TEST_SUITE_P(Echoes, StreamCommandEcho, testing::ValuesIn(ECHO_CASES),
                         qrk::test::CaseName());

TEST(RecordingLayout, TimesAreIsoUtcToTheMillisecond) {
    const qrk::WallTimeNs time{std::chrono::nanoseconds(1'735'074'184'123'987'654)};
    EXPECT_EQ(isoUtc(time), "2024-12-24T21:03:04.123Z");
    EXPECT_EQ(isoUtc(qrk::WallTimeNs{}), "1970-01-01T00:00:00.000Z");
}

struct StatusCase {
    const char* name;
    StatusFigures figures;
    std::string text;
};

StatusFigures figures(FileMode mode, seconds elapsed, const std::string& path) {
    StatusFigures f;
    f.mode = mode;
    f.elapsed = elapsed;
    f.scans = 1;
    f.scansPerSecond = 39.96;
    f.sensorScansPerSecond = 40;
    f.lost = 2;
    f.path = path;
    f.fileBytes = 26'249'999;
    f.toGo = milliseconds(8200);
    f.kept = milliseconds(29'975);
    f.keptBytes = 9'400'000;
    return f;
}

const StatusCase STATUS_CASES[] = {
    {"Whole", figures(FileMode::Whole, seconds(83), "run.mcap"),
     "0:01:23  1 scan  40.0 of 40.0 scans/s  2 lost  26.2 MB in run.mcap"},
    {"PastAnHour", figures(FileMode::Split, seconds(3723), "run-0007.mcap"),
     "1:02:03  1 scan  40.0 of 40.0 scans/s  2 lost  26.2 MB in run-0007.mcap"},
    {"TriggerWaiting", figures(FileMode::Trigger, seconds(59), ""),
     "0:00:59  1 scan  40.0 of 40.0 scans/s  2 lost  last 30.0 s kept (9.4 MB)"},
    {"TriggerSaving", figures(FileMode::Trigger, seconds(60), "m-0001.mcap"),
     "0:01:00  1 scan  40.0 of 40.0 scans/s  2 lost  saving m-0001.mcap (26.2 MB, 8.2 s to go)"},
};

class StatusLineText : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineText, ShowsWhatTheRecordingStandsAt) {
    EXPECT_EQ(statusText(GetParam().figures), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Modes, StatusLineText, testing::ValuesIn(STATUS_CASES),
                         qrk::test::CaseName());

TEST(RecordTexts, SummarySaysHowItEndedAndWhatHoldsIt) {
    SessionSummary summary;
    summary.endedBy = "no scans";
    summary.elapsedS = 12.34;
    summary.scans = 1;
    summary.lost = 3;
    summary.damaged = 1;
    EXPECT_EQ(summaryLine(summary),
              "ended (no scans) after 12.3 s: 1 scan, 3 lost, 1 damaged, "
              "nothing written");
    summary.mode = FileMode::Trigger;
    EXPECT_EQ(summaryLine(summary),
              "ended (no scans) after 12.3 s: 1 scan, 3 lost, 1 damaged, "
              "no trigger, nothing saved");
    summary.endedBy = "SIGHUP";
    summary.paths = {"m-0001.mcap", "m-0002.mcap", "m-0003.mcap"};
    summary.bytes = 37'640'000;
    EXPECT_EQ(summaryLine(summary),
              "stopped by SIGHUP after 12.3 s: 1 scan, 3 lost, 1 damaged, "
              "in m-0001.mcap to m-0003.mcap (3 files, 37.6 MB)");
}

}  // namespace
