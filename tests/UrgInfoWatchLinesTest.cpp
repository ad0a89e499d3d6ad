// SPDX-License-Identifier: Apache-2.0
// The lines of urg-info --watch: the table for people, its cells under their
// headings and "-" where nothing is known; the JSON objects for programs,
// their field names and values, null for the unknown, valid whatever the
// sensor's texts hold; the summary's verdict.

#include "WatchLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using qrk::info::WatchEnd;
using qrk::info::WatchFigures;
using qrk::info::WatchStart;
using Json = nlohmann::json;

// A second of a C270 stream: 39 of 40 scans, one lost to a damaged reply.
WatchFigures aSecond() {
    // The values carry more digits than are printed, so that rounding shows: 25.4321 becomes 25.43
    // in the table and 25.432 in JSON, and 803456 ns becomes 0.803 ms. The scans add up: 1 s at 25
    // ms each is 40, of which 39 came and 1 was lost.
    WatchFigures figures;
    figures.span = 1s;
    figures.endsAt = 3s;
    figures.scans = 39;
    figures.lostScans = 1;
    figures.damagedReplies = 1;
    figures.lastDamage = "data line with a wrong sum";
    figures.bytes = 134880;
    figures.scanInterval = 25ms;
    figures.latency = qrk::info::Latency{25.4321, 26.049, 0.30849};
    qrk::info::ClockEstimate clock;
    clock.offset = 6664691327123ns;
    clock.driftPpm = -32.004;
    clock.errorBound = 803456ns;
    figures.clock = clock;
    return figures;
}

// True when a word of `line` ends at column `end`.
bool wordEndsAt(const std::string& line, std::size_t end) {
    // The length test comes first, so a line that is too short gives false instead of a read past
    // its end. The end of the line counts as the end of a word, as a space does.
    return end < line.size() && line[end] != ' ' &&
           (end + 1 == line.size() || line[end + 1] == ' ');
}

TEST(WatchLines, ASecondForPeopleStandsUnderTheHeadings) {
    const std::string line = qrk::info::secondLine(aSecond());
    EXPECT_EQ(line,
              "    3.0    39.0/40.0       1         1     134.9       25.43    26.05      0.308"
              "       6664.691327     -32.00     0.803  (last damage: data line with a wrong sum)");
    // Three lines come back: the stream, the status at start, and at index 2 the heading. The
    // heading does not need a filled-in start.
    const std::vector<std::string> start = qrk::info::startLines(WatchStart{});
    ASSERT_EQ(start.size(), 3u);
    const std::string& heading = start[2];
    EXPECT_EQ(heading,
              " time s      scans/s    lost   damaged      kB/s  latency ms   max ms  jitter ms"
              "    clock offset s  drift ppm  error ms");
    // Each value ends where its heading does.
    for (const std::string title :
         {"time s", "scans/s", "lost", "damaged", "kB/s", "latency ms", "max ms", "jitter ms",
          "clock offset s", "drift ppm", "error ms"}) {
        // Compares the column of the title's last letter. "time s" begins at column 1 of the
        // heading and is 6 long, so it ends at column 6, where the 0 of "    3.0" stands.
        EXPECT_TRUE(wordEndsAt(line, heading.find(title) + title.size() - 1)) << title;
    }
}

TEST(WatchLines, WhatIsNotKnownIsADash) {
    WatchFigures figures;
    figures.span = 1s;
    figures.endsAt = 1s;
    // The pace of the stream is known before any scan comes: 1 s / 250 ms gives the 4.0 after the
    // slash. Counts and rates of nothing are zeros; the dashes are for latency and clock.
    figures.scanInterval = 250ms;
    EXPECT_EQ(qrk::info::secondLine(figures),
              "    1.0      0.0/4.0       0         0       0.0           -        -          -"
              "                 -          -         -");
    WatchFigures noBound = aSecond();
    // A clock estimate can lack its error bound. Offset and drift are then still shown, and the
    // dash stands in the error column alone.
    noBound.clock->errorBound.reset();
    const std::string line = qrk::info::secondLine(noBound);
    EXPECT_NE(line.find("-32.00         -  (last damage"), std::string::npos) << line;
}

struct StartCase {
    const char* name;
    std::chrono::microseconds scanInterval;
    std::optional<std::chrono::milliseconds> duration;
    const char* stream;
};

TEST(WatchLines, TheStartSaysWhatTheStreamBrings) {
    // The sensor turns 40 times a second in each case, one scan per 25 ms. An interval of 50 ms
    // therefore brings every 2nd scan (20.0 a second) and 250 ms every 10th (4.0 a second).
    // "EverySecond" means every second scan, not once a second.
    const StartCase CASES[] = {
        {"EveryScan", 25000us, std::nullopt,
         "the stream brings distances of every scan. Ctrl-C ends."},
        {"ForTenSeconds", 25000us, 10s,
         "the stream brings distances of every scan. Ends after 10 s, or at Ctrl-C."},
        {"EverySecond", 50000us, std::nullopt,
         "the stream brings distances of every 2nd scan (20.0 a second: the line is too slow for "
         "every one)"},
        {"EveryTenth", 250000us, 2500ms,
         "the stream brings distances of every 10th scan (4.0 a second: the line is too slow for "
         "every one). "
         "Ends after 2.5 s, or at Ctrl-C."},
    };
    for (const StartCase& c : CASES) {
        // Filled by position, so a new member ahead of these would shift them. What the stream
        // carries is not given, and its default reads "distances".
        const WatchStart start{"/dev/ttyACM0", "SIM-URG-30",         "S0000030", 40,
                               c.scanInterval, "Sensor works well.", c.duration};
        const std::vector<std::string> lines = qrk::info::startLines(start);
        ASSERT_EQ(lines.size(), 3u);
        // rfind from position 0 can match at the start alone, which makes this a test for a
        // prefix.
        EXPECT_EQ(lines[0].rfind("/dev/ttyACM0: SIM-URG-30, serial number S0000030, 40.0 "
                                 "scans/s; ",
                                 0),
                  0u)
            << c.name << ": " << lines[0];
        EXPECT_NE(lines[0].find(c.stream), std::string::npos) << c.name << ": " << lines[0];
        EXPECT_EQ(lines[1], "Status at start: Sensor works well.") << c.name;
    }
}

TEST(WatchLines, ASecondForProgramsHasEveryFieldInItsUnit) {
    const std::string text = qrk::info::secondJson(aSecond());
    // One object to a line lets a program split the output at its LFs.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    const Json line = Json::parse(text);
    // Rounded to the unit's useful digits, as numbers and not as text. bytes_per_s equals bytes
    // because the span is 1 s.
    const Json expected = {
        {"type", "second"},
        {"time_s", 3.0},
        {"span_s", 1.0},
        {"scans", 39},
        {"scans_per_s", 39.0},
        {"stream_scans_per_s", 40.0},
        {"lost_scans", 1},
        {"damaged_replies", 1},
        {"last_damage", "data line with a wrong sum"},
        {"bytes", 134880},
        {"bytes_per_s", 134880},
        {"latency_ms", 25.432},
        {"latency_max_ms", 26.049},
        {"jitter_ms", 0.308},
        {"clock_offset_s", 6664.691327},
        {"clock_drift_ppm", -32.0},
        {"clock_error_ms", 0.803},
    };
    // nlohmann::json keeps its keys sorted, so this comparison says nothing about their order in
    // the text; the two checks below look at the text itself for that.
    EXPECT_EQ(line, expected) << text;
    // In the order urg-info(1) lists them.
    EXPECT_EQ(text.rfind("{\"type\":\"second\",\"time_s\":3.0,\"span_s\":1.0,\"scans\":39,", 0), 0u)
        << text;
    EXPECT_LT(text.find("\"clock_drift_ppm\""), text.find("\"clock_error_ms\""));
}

// The words for people and those for programs must agree, so both are checked from the same start.
TEST(WatchLines, ProgramsAreToldWhatTheStreamCarriesInTheWordsOfTheFirstLine) {
    WatchStart start;
    start.content = qrk::StepContent::EchoesIntensity;
    start.scanInterval = std::chrono::microseconds(25000);
    start.sensorScansPerSecond = 40;
    const Json line = Json::parse(qrk::info::startJson(start));
    EXPECT_EQ(line.at("carries"), "echoes and their intensities");
    EXPECT_NE(qrk::info::startLines(start)[0].find(
                  "the stream brings echoes and their intensities of every scan."),
              std::string::npos);
}

TEST(WatchLines, WhatIsNotKnownIsNullForPrograms) {
    WatchFigures figures;
    figures.span = 1s;
    figures.endsAt = 1s;
    const Json line = Json::parse(qrk::info::secondJson(figures));
    for (const char* name : {"last_damage", "latency_ms", "latency_max_ms", "jitter_ms",
                             "clock_offset_s", "clock_drift_ppm", "clock_error_ms"}) {
        // at() throws when a name is missing, so an unknown value has to be present as null and
        // may not be left out.
        EXPECT_TRUE(line.at(name).is_null()) << name;
    }
    // No scan interval was set, and the rate must come out as 0 rather than as a division by zero.
    EXPECT_EQ(line.at("stream_scans_per_s"), 0.0);
}

TEST(WatchLines, TheSummarySaysHowItWentAndIsValidJsonWhateverTheSensorSaid) {
    WatchFigures total = aSecond();
    // The span grows to 10 s but the counts stay those of one second, which gives the rates below:
    // 39 / 10 is 3.9 scans a second and 134880 / 10 is 13.5 kB/s.
    total.span = 10s;
    total.endsAt = 10s;
    // A status with a quote, a backslash, a control byte and a byte that is no UTF-8.
    const WatchEnd end{std::string("Motor \"slow\" \\ \x01 \xff"), ""};
    const Json summary = Json::parse(qrk::info::summaryJson(total, end));
    EXPECT_EQ(summary.at("type"), "summary");
    // The byte 0xff is no UTF-8 and comes back as U+FFFD, the three bytes ef bf bd. By default
    // nlohmann's dump() throws on such a byte, so the writer has to deal with it.
    EXPECT_EQ(summary.at("status"), "Motor \"slow\" \\ \x01 \xef\xbf\xbd");
    EXPECT_TRUE(summary.at("failure").is_null());
    // Not well although the stream did not fail: the lost scan and the damaged reply decide it.
    EXPECT_EQ(summary.at("well"), false);
    EXPECT_EQ(summary.at("lost_scans"), 1);

    WatchFigures clean = total;
    clean.lostScans = 0;
    clean.damagedReplies = 0;
    clean.lastDamage.clear();
    EXPECT_EQ(
        Json::parse(qrk::info::summaryJson(clean, WatchEnd{"Sensor works well.", ""})).at("well"),
        true);
    // The reverse case: nothing lost or damaged, yet a failure alone makes it not well. A status
    // that could not be asked is null, not an empty text.
    const Json failed = Json::parse(qrk::info::summaryJson(
        clean,
        WatchEnd{std::nullopt, "/dev/ttyACM0: link lost (sensor unplugged or port closed)"}));
    EXPECT_EQ(failed.at("well"), false);
    EXPECT_TRUE(failed.at("status").is_null());
    EXPECT_EQ(failed.at("failure"), "/dev/ttyACM0: link lost (sensor unplugged or port closed)");

    const std::vector<std::string> lines =
        qrk::info::summaryLines(clean, WatchEnd{"Sensor works well.", ""});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Status at end: Sensor works well.");
    EXPECT_EQ(lines[1],
              "Summary: 10.0 s, 39 scans (3.9/40.0 a second), 0 lost, 0 damaged, 13.5 kB/s, "
              "latency 25.43 ms (max 26.05), jitter 0.308 ms, clock drift -32.00 ppm: nothing "
              "lost or damaged");
    const std::string lossy = qrk::info::summaryLines(total, WatchEnd{"x", ""})[1];
    EXPECT_NE(lossy.find(", 1 lost, 1 damaged, "), std::string::npos) << lossy;
    // The verdict is what follows the last ": " of the line, so a verdict that held a colon and a
    // space itself would break this check.
    EXPECT_EQ(lossy.substr(lossy.rfind(": ")), ": scans lost or damaged");
    const std::vector<std::string> failedLines =
        qrk::info::summaryLines(clean, WatchEnd{std::nullopt, "link lost"});
    EXPECT_EQ(failedLines[0], "Status at end: (could not be asked)");
    // The figures are the clean ones, so the failure must take precedence over "nothing lost or
    // damaged".
    EXPECT_EQ(failedLines[1].substr(failedLines[1].rfind(": ")), ": the stream failed");
}

}  // namespace
