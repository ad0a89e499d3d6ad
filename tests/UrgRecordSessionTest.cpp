// SPDX-License-Identifier: Apache-2.0
// The urg-record program against urg-sim over real pseudo-terminals and TCP
// on 127.0.0.1, each recording read back by the readers from outside the
// project and held against the simulator's truth log: whole minutes on
// every kind of link and both classes, the signals that end a recording,
// a recorder killed mid-write, split files and a trigger's file.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>

#include "CaseName.h"
#include "FileLines.h"
#include "McapFileCheck.h"
#include "UrgRecordTestSupport.h"

namespace qrk::test {
namespace {

using qrk::test::operator<<;

using nlohmann::json;
using std::chrono::milliseconds;

// The recorder's start and stop take well under a second each.
constexpr auto RECORDER_END_TIMEOUT = 5s;
// Scans a stopped recorder cannot take: those sent while its QT was on its
// way (a few scan periods at most).
constexpr std::size_t LATE_SCANS = 4;
// A double, so that dividing a nanosecond difference by it keeps the fraction: 2,500,000 ns become
// 2.5 ms.
constexpr double NS_PER_MS = 1e6;

// Read from the system clock because the truth log's times are on it too; a steady clock's count
// could not be compared with them.
std::int64_t systemNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The reader hands over nanosecond times as JSON strings. A value of another JSON type throws
// instead of passing as zero.
std::int64_t numberOf(const json& text) {
    return std::stoll(text.get<std::string>());
}

// True, or what is wrong: each stamp follows the one before by the scan
// period, so no scan is missing between two.
testing::AssertionResult stampsWithoutGaps(const Lines& replies, long periodMs) {
    // Empty until the first scan has been decoded, as that one has no predecessor to be measured
    // against.
    std::optional<long> previous;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        std::optional<SentScan> scan = decodeScanReply(replies[i]);
        if (!scan) {
            return testing::AssertionFailure() << "scan " << i << " does not decode";
        }
        // The step must equal the period exactly. With a period of 25, the stamps 1000, 1025, 1075
        // fail at scan 2 with 50 ms; a repeated stamp or one that steps back fails as well.
        if (previous && scan->stampMs - *previous != periodMs) {
            return testing::AssertionFailure() << "scan " << i << " comes "
                                               << scan->stampMs - *previous << " ms after the last";
        }
        previous = scan->stampMs;
    }
    // An empty or one-scan list passes too, so the caller has to check the number of scans itself.
    return testing::AssertionSuccess();
}

// One simulated sensor and what its recording must say. The period serves three checks: the step
// between stamps, the number of scans in a minute and the microseconds in the channel's metadata.
struct LinkCase {
    const char* name;
    const char* model;
    bool overTcp;
    const char* streamCommand;
    long periodMs;
};

// The minute test pairs its runs and recorders with these rows by index, so it has to start them
// in this order.
const LinkCase LINKS[] = {
    {"PtyA240", "A240", false, A240_STREAM_COMMAND, 100},
    {"PtyC270", "C270", false, C270_STREAM_COMMAND, 25},
    {"TcpA240", "A240", true, A240_STREAM_COMMAND, 100},
    {"TcpC270", "C270", true, C270_STREAM_COMMAND, 25},
};

// No fixed address is chosen here, for either kind of link: startRecorder() asks the running
// simulator for its devicePath(), so several can run side by side.
Lines simArguments(const LinkCase& link) {
    Lines arguments = {"--model", link.model};
    if (link.overTcp) {
        arguments.insert(arguments.end(), {"--tcp", "0"});
    }
    return arguments;
}

// A minute on each link and class, the four at once: every scan sent is in
// the file with its stamps, its LaserScan and its time, and the file says
// what the session was.
TEST(UrgRecordSession, AMinuteOnEveryLinkHoldsEveryScanSent) {
    constexpr int SECONDS = 60;
    std::vector<std::unique_ptr<RecordingRun>> runs;
    std::vector<std::unique_ptr<ChildProcess>> recorders;
    for (const LinkCase& link : LINKS) {
        runs.push_back(std::make_unique<RecordingRun>(simArguments(link)));
        ASSERT_TRUE(runs.back()->sim()) << link.name << ": " << runs.back()->simError();
        recorders.push_back(runs.back()->startRecorder(
            {"--duration", std::to_string(SECONDS), "-o", "minute.mcap"}));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const LinkCase& link = LINKS[i];
        SCOPED_TRACE(link.name);
        std::optional<int> status =
            recorders[i]->waitForExit(std::chrono::seconds(SECONDS) + RECORDER_END_TIMEOUT);
        ASSERT_TRUE(status) << "still recording";
        EXPECT_EQ(*status, 0) << recorders[i]->stderrText();
        runs[i]->sim()->stop();
        RecordingRun& run = *runs[i];
        EXPECT_EQ(readLines(run.commandLog()).back(), "QT");

        const std::string path = run.path("minute.mcap");
        McapReading reading = readMcap({path}, {false, true});
        ASSERT_TRUE(reading.ok) << reading.error;
        const json& file = reading.files[0];
        EXPECT_TRUE(file["complete"].get<bool>());
        const Lines replies = rawReplies(file);
        const std::vector<TruthLine> truth = readTruthLog(run.truthLog());
        EXPECT_TRUE(holdsEveryScanSent(replies, truth, LATE_SCANS));
        EXPECT_TRUE(stampsWithoutGaps(replies, link.periodMs));
        const long expected = SECONDS * 1000 / link.periodMs;
        EXPECT_NEAR(static_cast<double>(replies.size()), expected, 2.0);
        EXPECT_TRUE(laserScansMatchTheirReplies(file));

        // Each scan's time, as the library estimates it, against the instant
        // the simulator took it.
        std::vector<double> errorsMs;
        for (std::size_t k = 0; k < replies.size() && k < truth.size(); ++k) {
            const json& scan = file["scans"][k];
            errorsMs.push_back(std::abs(numberOf(scan["publishTime"]) - truth[k].systemNs) /
                               NS_PER_MS);
            EXPECT_GE(numberOf(scan["logTime"]), truth[k].systemNs)
                << "arrived before it was taken";
        }
        std::sort(errorsMs.begin(), errorsMs.end());
        ASSERT_FALSE(errorsMs.empty());
        EXPECT_LT(errorsMs[errorsMs.size() * 95 / 100], 5.0) << "ms, 95 % of scans";
        EXPECT_LT(errorsMs.back(), 50.0) << "ms, the worst";

        const json sensor = metadataEntries(file, "sensor");
        EXPECT_EQ(sensor["stream_command"], link.streamCommand);
        EXPECT_EQ(sensor["transport"], link.overTcp ? "tcp" : "serial");
        EXPECT_EQ(sensor["device"], run.sim()->devicePath());
        EXPECT_EQ(sensor["model"], std::string(link.model) == "A240" ? "SIM-URG" : "SIM-URG-30");
        EXPECT_EQ(sensor["layout_version"], "2");
        // Every channel a ROS 2 message, as ROS 2's bag tools read them.
        EXPECT_TRUE(file["ros2Problems"].empty()) << file["ros2Problems"];
        json raw = file["channels"][0];
        EXPECT_EQ(raw["topic"], "/scan/scip");
        raw["metadata"].erase("offered_qos_profiles");
        EXPECT_EQ(raw["metadata"],
                  json({{"stream_command", link.streamCommand},
                        {"scan_interval_us", std::to_string(link.periodMs * 1000)},
                        {"scan_period_us", std::to_string(link.periodMs * 1000)}}));
        std::vector<std::string> attachments;
        for (const json& attachment : file["attachments"]) {
            attachments.push_back(attachment["name"]);
            const std::string reply = fromHex(attachment["data"]);
            EXPECT_EQ(attachment["mediaType"], "text/x-scip2");
            EXPECT_EQ(reply.substr(0, 7), attachment["name"].get<std::string>() + "\n00P\n");
            EXPECT_EQ(reply.substr(reply.size() - 2), "\n\n");
        }
        EXPECT_EQ(attachments, Lines({"VV", "PP", "II"}));

        const std::vector<json> health = healthMessages(file);
        const auto ticks = std::count_if(health.begin(), health.end(),
                                         [](const json& m) { return m["event"] == "tick"; });
        EXPECT_NEAR(static_cast<double>(ticks), SECONDS, 2.0);
        ASSERT_FALSE(health.empty());
        EXPECT_EQ(health.back()["event"], "end");
        EXPECT_EQ(health.back()["state"], "stopped");
        EXPECT_EQ(health.back()["lost_scans"], "0");
        EXPECT_EQ(health.back()["level"], 0);
        EXPECT_EQ(health.back()["name"], "urg-record: sensor link");
        EXPECT_EQ(health.back()["hardware_id"],
                  std::string(link.model) == "A240" ? "S0000001" : "S0000030");
        const json session = metadataEntries(file, "session");
        EXPECT_EQ(session["ended_by"], "duration");
        EXPECT_EQ(session["laser_off"], "true");
        EXPECT_EQ(session["file_scans"], std::to_string(replies.size()));
        EXPECT_EQ(session["lost_scans"], "0");

        const Lines stderrLines = splitLines(recorders[i]->stderrText());
        ASSERT_EQ(stderrLines.size(), 2u) << recorders[i]->stderrText();
        EXPECT_EQ(stderrLines[0], "urg-record: recording " + sensor["model"].get<std::string>() +
                                      " on " + run.sim()->devicePath() +
                                      " into minute.mcap for 60 s; Ctrl-C stops");
        EXPECT_TRUE(std::regex_match(
            stderrLines[1],
            std::regex("urg-record: stopped at the duration after 60\\.0 s: " +
                       std::to_string(replies.size()) +
                       " scans, 0 lost, 0 damaged, in minute\\.mcap \\([0-9.]+ MB\\)")))
            << stderrLines[1];
        std::cout << link.name << ": " << std::filesystem::file_size(path) << " bytes a minute, "
                  << replies.size() << " scans\n";
    }
}

// endedBy is looked for twice: as the session's ended_by in the file and in the recorder's last
// line on stderr.
struct SignalCase {
    const char* name;
    int signal;
    const char* endedBy;
};

const SignalCase SIGNALS[] = {
    {"CtrlC", SIGINT, "SIGINT"},
    {"Terminate", SIGTERM, "SIGTERM"},
    {"HangUp", SIGHUP, "SIGHUP"},
};

class UrgRecordSignal : public testing::TestWithParam<SignalCase> {};

// Each signal must lead to an orderly end: exit status 0, QT sent to the sensor and a file that
// reads as complete.
TEST_P(UrgRecordSignal, StopsTheStreamAndClosesACompleteFile) {
    const SignalCase& c = GetParam();
    RecordingRun run({"--model", "C270"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder({"-o", "stopped.mcap"});
    ASSERT_TRUE(run.waitForStream(C270_STREAM_COMMAND)) << recorder->stderrText();
    // 40 scans are one second at 25 ms. Together with the wait for the stream command this makes
    // the signal land in the middle of a recording and not during start-up.
    ASSERT_TRUE(run.waitForScansSent(40, 5s));
    ASSERT_EQ(kill(recorder->pid(), c.signal), 0);
    std::optional<int> status = recorder->waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();
    EXPECT_EQ(readLines(run.commandLog()).back(), "QT");

    McapReading reading = readMcap({run.path("stopped.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_TRUE(file["complete"].get<bool>());
    const Lines replies = rawReplies(file);
    // The simulator had sent at least 40 scans before the signal, and up to LATE_SCANS of them may
    // be missing, which leaves 36.
    EXPECT_GE(replies.size(), 40u - LATE_SCANS);
    EXPECT_TRUE(holdsEveryScanSent(replies, readTruthLog(run.truthLog()), LATE_SCANS));
    EXPECT_TRUE(laserScansMatchTheirReplies(file));
    const json session = metadataEntries(file, "session");
    EXPECT_EQ(session["ended_by"], c.endedBy);
    EXPECT_EQ(session["laser_off"], "true");
    const Lines lines = splitLines(recorder->stderrText());
    ASSERT_FALSE(lines.empty());
    // rfind() with position 0 tests for a prefix: it gives 0 only when the line begins with the
    // text. The rest of the line varies with the time taken.
    EXPECT_EQ(lines.back().rfind(std::string("urg-record: stopped by ") + c.endedBy + " after ", 0),
              0u)
        << lines.back();
}

INSTANTIATE_TEST_SUITE_P(Signals, UrgRecordSignal, testing::ValuesIn(SIGNALS), CaseName());

// SIGKILL leaves no chance to close: the file reads back up to its last
// whole record, and that is within a second of the kill.
// --time-offset reaches the file: every scan's time, and so its LaserScan's
// stamp, comes that much later than the instant the simulator took it.
TEST(UrgRecordSession, TimeOffsetMovesEveryScansTime) {
    constexpr double OFFSET_S = 0.75;  // far beyond the estimate's own error
    RecordingRun run({"--model", "C270"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder(
        {"--duration", "1", "--time-offset", std::to_string(OFFSET_S), "-o", "offset.mcap"});
    std::optional<int> status = recorder->waitForExit(1s + RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();
    run.sim()->stop();
    McapReading reading = readMcap({run.path("offset.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    const Lines replies = rawReplies(file);
    const std::vector<TruthLine> truth = readTruthLog(run.truthLog());
    ASSERT_TRUE(holdsEveryScanSent(replies, truth, LATE_SCANS));
    ASSERT_GE(replies.size(), 30U);
    // Every scan is moved, each by the offset within what the estimate may
    // still be off while it learns on a busy machine (the first scans'
    // bound is wide), and the run as a whole by the offset to 5 ms.
    std::vector<double> lateMs;
    for (std::size_t k = 0; k < replies.size(); ++k) {
        lateMs.push_back(
            static_cast<double>(numberOf(file["scans"][k]["publishTime"]) - truth[k].systemNs) /
            NS_PER_MS);
        EXPECT_NEAR(lateMs.back(), OFFSET_S * 1000, 100.0) << "scan " << k;
    }
    std::nth_element(lateMs.begin(), lateMs.begin() + lateMs.size() / 2, lateMs.end());
    EXPECT_NEAR(lateMs[lateMs.size() / 2], OFFSET_S * 1000, 5.0) << "the median";
    EXPECT_TRUE(laserScansMatchTheirReplies(file));
}

// With --intensity each LaserScan carries the intensities the scene gives,
// as the outside reader decodes them: the marker stands out, the wall not.
TEST(UrgRecordSession, IntensityFillsEveryLaserScan) {
    RecordingRun run({"--model", "C270", "--scene", "reflectors"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder({"--duration", "1", "--intensity", "-o", "intensity.mcap"});
    std::optional<int> status = recorder->waitForExit(1s + RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();
    run.sim()->stop();
    const std::vector<std::string> commands = readLines(run.commandLog());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ME0000108001000"), commands.end());
    McapReading reading = readMcap({run.path("intensity.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& scans = reading.files[0]["scans"];
    ASSERT_GE(scans.size(), 30U);
    for (const json& scan : scans) {
        ASSERT_EQ(scan["intensityCount"], scan["rangeCount"]);
        const std::vector<double> intensities = scan["intensities"].get<std::vector<double>>();
        EXPECT_EQ(std::count(intensities.begin(), intensities.end(), 12000.0), 15);
        EXPECT_EQ(intensities[540], 1000.0) << "the front wall, straight ahead";
    }
}

struct EchoCase {
    const char* name;
    Lines arguments;
    const char* streamCommand;
    scip::StepValues values;
    std::vector<double> glassIntensities;  // step 32's echoes; empty: none asked
};

const EchoCase ECHO_CASES[] = {
    {"Echoes", {"--echoes"}, "ND0000108001000", scip::StepValues::Echoes, {}},
    {"EchoesWithIntensity",
     {"--echoes", "--intensity"},
     "NE0000108001000",
     scip::StepValues::EchoesIntensity,
     {300.0, 1000.0}},
};

class UrgRecordEchoes : public testing::TestWithParam<EchoCase> {};

// With --echoes every scan has a MultiEchoLaserScan beside its LaserScan, as
// the outside reader decodes them: at the glass pane two echoes, the pane's
// and the wall's behind it, the LaserScan holding the nearer.
TEST_P(UrgRecordEchoes, EveryEchoReachesTheFile) {
    const EchoCase& c = GetParam();
    RecordingRun run({"--model", "C270E", "--scene", "reflectors"});
    ASSERT_TRUE(run.sim()) << run.simError();
    Lines arguments = c.arguments;
    arguments.insert(arguments.end(), {"--duration", "1", "-o", "echoes.mcap"});
    auto recorder = run.startRecorder(arguments);
    std::optional<int> status = recorder->waitForExit(1s + RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();
    run.sim()->stop();
    const std::vector<std::string> commands = readLines(run.commandLog());
    EXPECT_NE(std::find(commands.begin(), commands.end(), c.streamCommand), commands.end());
    McapReading reading = readMcap({run.path("echoes.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_TRUE(file["ros2Problems"].empty()) << file["ros2Problems"];
    EXPECT_TRUE(laserScansMatchTheirReplies(file, c.values));
    EXPECT_TRUE(echoScansMatchTheirReplies(file, c.values));
    const json& scans = file["scans"];
    const json& echoScans = file["echoScans"];
    ASSERT_GE(scans.size(), 30U);
    ASSERT_EQ(echoScans.size(), scans.size());
    for (std::size_t k = 0; k < scans.size(); ++k) {
        SCOPED_TRACE("scan " + std::to_string(k));
        const json& echoScan = echoScans[k];
        EXPECT_EQ(echoScan["stamp"], scans[k]["stamp"]);
        EXPECT_EQ(echoScan["angleMin"], scans[k]["angleMin"]);
        ASSERT_EQ(echoScan["rangeCount"], scans[k]["rangeCount"]);
        const std::vector<double> glass = echoScan["ranges"][32].get<std::vector<double>>();
        ASSERT_EQ(glass.size(), 2U);
        EXPECT_FLOAT_EQ(glass[0], 1.662F);
        EXPECT_FLOAT_EQ(glass[1], 2.492F);
        EXPECT_EQ(scans[k]["ranges"][32], echoScan["ranges"][32][0]) << "the nearer on /scan";
        EXPECT_EQ(echoScan["echoCounts"][540], 1) << "the wall alone, straight ahead";
        if (c.glassIntensities.empty()) {
            EXPECT_EQ(echoScan["intensityCount"], 0);
        } else {
            EXPECT_EQ(echoScan["intensities"][32].get<std::vector<double>>(), c.glassIntensities);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, UrgRecordEchoes, testing::ValuesIn(ECHO_CASES), CaseName());

// A sensor that measures one echo refuses --echoes in one line, before any
// stream is asked for, and nothing is recorded.
TEST(UrgRecordSession, EchoesFromASingleEchoSensorFailInOneLine) {
    RecordingRun run({"--model", "A240"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder({"--echoes", "-o", "refused.mcap"});
    std::optional<int> status = recorder->waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_NE(*status, 0);
    const std::string error = recorder->stderrText();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_NE(error.find("this sensor sends no"), std::string::npos) << error;
    run.sim()->stop();
    for (const std::string& command : readLines(run.commandLog())) {
        for (const char* stream : {"ND", "NE", "HD", "HE"}) {
            EXPECT_NE(command.rfind(stream, 0), 0U) << command;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(run.path("refused.mcap")));
}

TEST(UrgRecordSession, KilledRecorderLeavesAFileReadableToWithinASecond) {
    RecordingRun run({"--model", "C270"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder({"-o", "killed.mcap"});
    ASSERT_TRUE(run.waitForStream(C270_STREAM_COMMAND)) << recorder->stderrText();
    ASSERT_TRUE(run.waitForScansSent(100, 5s));
    const std::int64_t killedAtNs = systemNowNs();
    EXPECT_EQ(recorder->kill(), 128 + SIGKILL);

    const std::string path = run.path("killed.mcap");
    McapReading reading = readMcap({path}, {true, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_FALSE(file["complete"].get<bool>());
    EXPECT_TRUE(file["ros2Problems"].empty()) << file["ros2Problems"];
    const Lines replies = rawReplies(file);
    const std::vector<TruthLine> truth = readTruthLog(run.truthLog());
    ASSERT_FALSE(replies.empty());
    EXPECT_TRUE(holdsEveryScanSent(replies, truth, truth.size()));
    EXPECT_TRUE(laserScansMatchTheirReplies(file));
    const std::int64_t lastTakenNs = truth[replies.size() - 1].systemNs;
    EXPECT_GT(lastTakenNs, killedAtNs - 1'000'000'000) << "the file ends more than 1 s early";
    EXPECT_FALSE(healthMessages(file).empty());
    // The writer's own check agrees: the file ends on a whole record.
    auto own = checkMcapFile(path);
    ASSERT_TRUE(own.ok()) << own.detail();
    EXPECT_EQ(own->wholeBytes, std::filesystem::file_size(path));
}

struct CompressionCase {
    const char* name;
    const char* option;     // --compression
    const char* chunkName;  // what each chunk's compression field says
};

const CompressionCase COMPRESSIONS[] = {
    {"None", "none", ""},
    {"Lz4", "lz4", "lz4"},
    {"Zstd", "zstd", "zstd"},
};

class UrgRecordCompression : public testing::TestWithParam<CompressionCase> {};

// Chunks in each form ROS 2's bag tools read (each chunk whole in one LZ4
// frame or zstd frame, or as it is), which the outside reader decompresses:
// every channel still as ROS 2 reads it, every scan's reply byte for byte.
TEST_P(UrgRecordCompression, ChunksInEachFormKeepTheRos2ProfileAndEveryByte) {
    const CompressionCase& c = GetParam();
    RecordingRun run({"--model", "C270"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder =
        run.startRecorder({"--duration", "1.5", "--compression", c.option, "-o", "packed.mcap"});
    std::optional<int> status = recorder->waitForExit(1500ms + RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();
    run.sim()->stop();

    McapReading reading = readMcap({run.path("packed.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_TRUE(file["complete"].get<bool>());
    EXPECT_TRUE(file["ros2Problems"].empty()) << file["ros2Problems"];
    EXPECT_EQ(file["indexed"]["chunkCompressions"], json::array({c.chunkName}));
    const Lines replies = rawReplies(file);
    EXPECT_GE(replies.size(), 50u);
    EXPECT_TRUE(holdsEveryScanSent(replies, readTruthLog(run.truthLog()), LATE_SCANS));
    EXPECT_TRUE(laserScansMatchTheirReplies(file));
    EXPECT_FALSE(healthMessages(file).empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, UrgRecordCompression, testing::ValuesIn(COMPRESSIONS), CaseName());

// Each row sets one of the two limits and leaves the other empty, which skips that check. The size
// is in decimal megabytes: 0.2 on the command line is 200,000 bytes.
struct SplitCase {
    const char* name;
    Lines simArguments;
    Lines splitArguments;
    std::optional<std::uintmax_t> largestFile;
    std::optional<std::size_t> scansPerFile;  // all but the last
};

const SplitCase SPLITS[] = {
    {"EverySecondOverPty", {"--model", "C270"}, {"--split-duration", "1"}, std::nullopt, 40},
    {"By200kBOverTcp",
     {"--model", "C270", "--tcp", "0"},
     {"--split-size", "0.2", "--compression", "none"},
     200'000,
     std::nullopt},
};

class UrgRecordSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(UrgRecordSplit, NumberedFilesEachStandAloneAndTogetherHoldEveryScan) {
    const SplitCase& c = GetParam();
    RecordingRun run(c.simArguments);
    ASSERT_TRUE(run.sim()) << run.simError();
    Lines arguments = c.splitArguments;
    arguments.insert(arguments.end(), {"-o", "split.mcap"});
    auto recorder = run.startRecorder(arguments);
    ASSERT_TRUE(run.waitForStream(C270_STREAM_COMMAND)) << recorder->stderrText();
    ASSERT_TRUE(run.waitForScansSent(140, 7s));
    ASSERT_EQ(kill(recorder->pid(), SIGINT), 0);
    std::optional<int> status = recorder->waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();

    Lines paths;
    for (unsigned index = 0;; ++index) {
        const std::string name = "split_" + std::to_string(index) + ".mcap";
        if (!std::filesystem::exists(run.path(name))) {
            break;
        }
        paths.push_back(run.path(name));
    }
    ASSERT_GE(paths.size(), 3u);
    McapReading reading = readMcap(paths, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    Lines all;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const json& file = reading.files[i];
        EXPECT_TRUE(file["complete"].get<bool>());
        EXPECT_EQ(metadataEntries(file, "sensor")["stream_command"], C270_STREAM_COMMAND);
        EXPECT_EQ(file["attachments"].size(), 3u);
        EXPECT_EQ(file["channels"].size(), 3u);
        EXPECT_TRUE(file["ros2Problems"].empty()) << file["ros2Problems"];
        EXPECT_TRUE(laserScansMatchTheirReplies(file));
        const Lines replies = rawReplies(file);
        // Files are cut by arrival, and a busy host may take two scans late together.
        if (c.scansPerFile && i + 1 < paths.size()) {
            EXPECT_NEAR(static_cast<double>(replies.size()), *c.scansPerFile, 2.0);
        }
        if (c.largestFile) {
            EXPECT_LE(std::filesystem::file_size(paths[i]), *c.largestFile);
        }
        all.insert(all.end(), replies.begin(), replies.end());
    }
    EXPECT_TRUE(holdsEveryScanSent(all, readTruthLog(run.truthLog()), LATE_SCANS));
    // Each new file is said as it begins.
    const Lines lines = splitLines(recorder->stderrText());
    ASSERT_EQ(lines.size(), paths.size() + 1) << recorder->stderrText();
    for (std::size_t i = 1; i < paths.size(); ++i) {
        EXPECT_EQ(lines[i],
                  "urg-record: now into " + std::filesystem::path(paths[i]).filename().string());
    }
}

INSTANTIATE_TEST_SUITE_P(Splits, UrgRecordSplit, testing::ValuesIn(SPLITS), CaseName());

// A trigger saves the second before it and half a second after: the scans
// the simulator sent around it, in a file of their own.
TEST(UrgRecordSession, TriggerSavesTheMomentAroundIt) {
    RecordingRun run({"--model", "C270"});
    ASSERT_TRUE(run.sim()) << run.simError();
    auto recorder = run.startRecorder({"--before", "1", "--after", "0.5", "-o", "moment.mcap"});
    ASSERT_TRUE(run.waitForStream(C270_STREAM_COMMAND)) << recorder->stderrText();
    ASSERT_TRUE(run.waitForScansSent(80, 5s));
    const std::int64_t triggeredAtNs = systemNowNs();
    ASSERT_EQ(kill(recorder->pid(), SIGUSR1), 0);
    // Half a second after, and a second to spare.
    ASSERT_TRUE(run.waitForScansSent(80 + 60, 5s));
    ASSERT_EQ(kill(recorder->pid(), SIGINT), 0);
    std::optional<int> status = recorder->waitForExit(RECORDER_END_TIMEOUT);
    ASSERT_TRUE(status) << "still recording";
    EXPECT_EQ(*status, 0) << recorder->stderrText();
    EXPECT_FALSE(std::filesystem::exists(run.path("moment_1.mcap")));

    McapReading reading = readMcap({run.path("moment_0.mcap")}, {false, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    const json& file = reading.files[0];
    EXPECT_TRUE(file["complete"].get<bool>());
    EXPECT_EQ(metadataEntries(file, "session")["ended_by"], "event over");
    EXPECT_TRUE(file["ros2Problems"].empty()) << file["ros2Problems"];
    EXPECT_TRUE(laserScansMatchTheirReplies(file));
    const Lines replies = rawReplies(file);
    ASSERT_FALSE(replies.empty());
    // One to one with what was sent from its first scan on.
    std::vector<TruthLine> truth = readTruthLog(run.truthLog());
    const long firstStamp = decodeScanReply(replies.front())->stampMs;
    auto first = std::find_if(truth.begin(), truth.end(),
                              [&](const TruthLine& line) { return line.stampMs == firstStamp; });
    ASSERT_NE(first, truth.end());
    EXPECT_TRUE(
        holdsEveryScanSent(replies, std::vector<TruthLine>(first, truth.end()), truth.size()));
    EXPECT_NEAR(static_cast<double>(replies.size()), 1.5 * 40, 3.0);
    EXPECT_NEAR((triggeredAtNs - first->systemNs) / NS_PER_MS, 1000.0, 100.0)
        << "ms before the trigger";

    const Lines lines = splitLines(recorder->stderrText());
    ASSERT_EQ(lines.size(), 4u) << recorder->stderrText();
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("urg-record: trigger: saving the last 1\\.0 s "
                                              "\\(4[01] scans\\) into moment_0\\.mcap, "
                                              "until [0-9.]+ s")))
        << lines[1];
    EXPECT_EQ(
        lines[2].rfind(
            "urg-record: saved moment_0.mcap: " + std::to_string(replies.size()) + " scans, ", 0),
        0u)
        << lines[2];
}

}  // namespace
}  // namespace qrk::test
