// SPDX-License-Identifier: Apache-2.0
// What a recording says of its stream besides the scans: the stream as the
// library started it, the scan interval and LaserScan geometry it gives, and
// the lines and status line the user reads.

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
    // At 600 turns a minute a turn takes 60 000 / 600 = 100 ms, the turn period the tests below
    // expect. The stream is left as default-constructed, so a sensor from here stands for one
    // whose stream is not known yet.
    sensor.geometry = {20, 5600, 1024, 44, 725, 384, 600};
    return sensor;
}

// The stream `command` asks for, as the library describes it.
qrk::StreamDescription streamOf(const char* command, int firstStep, int lastStep, int clusterSteps,
                                int scanEvery) {
    qrk::StreamDescription stream;
    stream.command = command;
    stream.valueChars = 3;
    stream.firstStep = firstStep;
    stream.lastStep = lastStep;
    stream.clusterSteps = clusterSteps;
    stream.scanEvery = scanEvery;
    // The interval follows from the turn, so a case can't state the two inconsistently: scanEvery
    // 10 gives 10 × 100 000 us = 1 s.
    stream.scanInterval = microseconds(100'000) * scanEvery;
    return stream;
}

// One stream and what must be derived from it. Everything after the stream is an expected result,
// not an input.
struct StreamCase {
    const char* name;
    qrk::StreamDescription stream;
    microseconds interval;  // the stream's, or the turn before it is known
    int firstStep;
    int clusterSteps;
};

// The numbers passed to streamOf have to agree with the command's digits: in MD0100060003900 these
// are first step 0100, last step 0600, cluster 03 and 9 scans skipped, hence every tenth. The last
// case has no stream, so the sensor's own first step 44, single steps and one turn are expected.
const StreamCase STREAM_CASES[] = {
    {"EveryScan", streamOf("MD0044072501000", 44, 725, 1, 1), microseconds(100'000), 44, 1},
    // A slow line: every tenth scan, three steps merged, a part of the field.
    {"EveryTenthOfAPart", streamOf("MD0100060003900", 100, 600, 3, 10), microseconds(1'000'000),
     100, 3},
    {"BeforeTheFirstScan", {}, microseconds(100'000), 44, 1},
};

class RecordedStream : public testing::TestWithParam<StreamCase> {};

TEST_P(RecordedStream, GivesTheIntervalAndGeometry) {
    const StreamCase& c = GetParam();
    SessionSensor sensor = a240();
    sensor.stream = c.stream;
    EXPECT_EQ(scanInterval(sensor), c.interval);
    const qrk::LaserScanGeometry geometry = laserScanGeometry(sensor);
    EXPECT_EQ(geometry.firstStep, c.firstStep);
    EXPECT_EQ(geometry.clusterSteps, c.clusterSteps);
    EXPECT_EQ(geometry.scanInterval, c.interval);
    // The turn period belongs to the sensor and stays at 100 ms even when the stream gives only
    // every tenth scan.
    EXPECT_EQ(geometry.turnPeriod, milliseconds(100));
    const qrk::mcap::StringMap channel = rawScanChannelMetadata(sensor);
    // at() throws on a missing key, so the command entry has to exist even before the first scan.
    EXPECT_EQ(channel.at("stream_command"), c.stream.command);
    // Interval and period are separate entries: the every-tenth case has 1000000 here and 100000
    // below.
    EXPECT_EQ(channel.at("scan_interval_us"), std::to_string(c.interval.count()));
    EXPECT_EQ(channel.at("scan_period_us"), "100000");
}

INSTANTIATE_TEST_SUITE_P(Streams, RecordedStream, testing::ValuesIn(STREAM_CASES),
                         qrk::test::CaseName());

TEST(RecordingLayout, TimesAreIsoUtcToTheMillisecond) {
    // The fraction .123987654 is cut, not rounded, or the text would end in .124Z. The epoch below
    // shows that the milliseconds keep their three digits.
    const qrk::WallTimeNs time{std::chrono::nanoseconds(1'735'074'184'123'987'654)};
    EXPECT_EQ(isoUtc(time), "2024-12-24T21:03:04.123Z");
    EXPECT_EQ(isoUtc(qrk::WallTimeNs{}), "1970-01-01T00:00:00.000Z");
}

struct StatusCase {
    const char* name;
    StatusFigures figures;
    std::string text;
};

// The values sit where formatting shows: 39.96 prints as 40.0, 26 249 999 bytes as 26.2 MB (a
// megabyte is 10^6 bytes), 29 975 ms as 30.0 s, and a single scan takes the singular.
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

// In trigger mode the path decides the ending: empty gives what is kept in memory, a name gives
// the file being saved and the time to go. Elapsed times cross the minute and the hour: 3723 s is
// 1:02:03.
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
    // One summary is changed step by step, so the counts set here appear in all three lines. With
    // no paths the ending depends on the mode.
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
    // Several files are named by the first and last path and their number, so the middle name does
    // not appear.
    summary.paths = {"m-0001.mcap", "m-0002.mcap", "m-0003.mcap"};
    summary.bytes = 37'640'000;
    EXPECT_EQ(summaryLine(summary),
              "stopped by SIGHUP after 12.3 s: 1 scan, 3 lost, 1 damaged, "
              "in m-0001.mcap to m-0003.mcap (3 files, 37.6 MB)");
}

}  // namespace
