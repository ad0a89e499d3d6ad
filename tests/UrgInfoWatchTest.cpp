// SPDX-License-Identifier: Apache-2.0
// urg-info --watch against urg-sim over a real pseudo-terminal: every scan of
// the C270 and none lost; the exact lost and damaged counts under faults and
// on a slow RS-232 line, held against urg-sim's truth log and fault dice; the
// lines for people; the stop signals, a lost link and a silent sensor, each
// ending with the stream stopped and a summary.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CaseName.h"
#include "ChildProcess.h"
#include "CommandLogFile.h"
#include "FakeSensorReplies.h"
#include "FaultInjector.h"
#include "FileLines.h"
#include "LoopbackListener.h"
#include "ScipCodec.h"
#include "ScratchFolder.h"
#include "SimProcess.h"
#include "UrgInfoTestSupport.h"

namespace {

using qrk::test::operator<<;

using namespace qrk::test;
using Json = nlohmann::json;

constexpr int UNWELL = 1;
// Beyond a watch's duration: connecting, stopping and asking at the end.
constexpr auto WATCH_OVERHEAD = 8s;
// The C270's whole-field stream and the bytes of each of its scan replies.
const std::string C270_STREAM = "MD0000108001000";
constexpr std::uint64_t C270_REPLY_BYTES = 3372;
// What a scan of the stream must have arrived within at most: one turn, and
// whatever a busy machine adds.
constexpr double LONGEST_LATENCY_MS = 60;

struct WatchRun {
    int exitStatus = -1;
    Lines stdoutLines;
    std::string stderrText;
};

// Runs urg-info with `arguments` and waits up to `duration` plus the
// overhead for its end.
WatchRun runWatch(const Lines& arguments, std::chrono::milliseconds duration) {
    SpawnOptions options;
    options.argv = {URG_INFO_PATH};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.unsetEnv = {"URG_DEVICE"};
    ChildProcess child(options);
    std::optional<int> status = child.waitForExit(duration + WATCH_OVERHEAD);
    WatchRun run;
    run.exitStatus = status ? *status : child.kill();
    run.stdoutLines = splitLines(child.stdoutText());
    run.stderrText = child.stderrText();
    return run;
}

// The JSON lines of a watch: its start, its seconds, its summary.
struct WatchJson {
    Json start;
    std::vector<Json> seconds;
    Json summary;
};

testing::AssertionResult parseWatch(const Lines& lines, WatchJson& watch) {
    for (const std::string& line : lines) {
        if (!Json::accept(line)) {
            return testing::AssertionFailure() << "not JSON: " << line;
        }
        const Json object = Json::parse(line);
        const std::string type = object.value("type", "");
        if (type == "start") {
            watch.start = object;
        } else if (type == "second") {
            watch.seconds.push_back(object);
        } else if (type == "summary") {
            watch.summary = object;
        } else {
            return testing::AssertionFailure() << "no known type: " << line;
        }
    }
    if (watch.start.is_null() || watch.summary.is_null()) {
        return testing::AssertionFailure()
               << "no start or no summary among " << lines.size() << " lines";
    }
    return testing::AssertionSuccess();
}

TEST(UrgInfoWatch, BringsEveryScanOfTheC270AndLosesNone) {
    CommandLogFile log;
    auto sim = SimProcess::start({"--model", "C270", "--log", log.path()});
    ASSERT_TRUE(sim) << lastStartError();
    WatchRun run = runWatch({"--watch", "--json", "--duration", "3", sim->devicePath()}, 3s);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    WatchJson watch;
    ASSERT_TRUE(parseWatch(run.stdoutLines, watch));

    EXPECT_EQ(watch.start.at("device"), sim->devicePath());
    EXPECT_EQ(watch.start.at("model"), "SIM-URG-30");
    EXPECT_EQ(watch.start.at("serial_number"), "S0000030");
    EXPECT_EQ(watch.start.at("sensor_scans_per_s"), 40.0);
    EXPECT_EQ(watch.start.at("scan_interval_ms"), 25.0);
    EXPECT_EQ(watch.start.at("status"), "Sensor works well.");

    ASSERT_EQ(watch.seconds.size(), 3u);
    std::uint64_t scans = 0;
    for (const Json& second : watch.seconds) {
        EXPECT_NEAR(second.at("scans_per_s").get<double>(), 40, 2) << second;
        EXPECT_EQ(second.at("stream_scans_per_s"), 40.0);
        EXPECT_EQ(second.at("lost_scans"), 0) << second;
        EXPECT_EQ(second.at("damaged_replies"), 0) << second;
        EXPECT_GT(second.at("latency_ms").get<double>(), 20) << second;
        EXPECT_LT(second.at("latency_max_ms").get<double>(), LONGEST_LATENCY_MS) << second;
        EXPECT_FALSE(second.at("clock_error_ms").is_null()) << second;
        scans += second.at("scans").get<std::uint64_t>();
    }
    const Json& summary = watch.summary;
    EXPECT_EQ(summary.at("scans"), scans);
    EXPECT_NEAR(summary.at("scans_per_s").get<double>(), 40, 1) << summary;
    EXPECT_NEAR(summary.at("time_s").get<double>(), 3, 0.1);
    EXPECT_EQ(summary.at("lost_scans"), 0);
    EXPECT_EQ(summary.at("damaged_replies"), 0);
    // Every byte of the stream is a byte of a scan, a last one maybe still arriving.
    const std::uint64_t bytes = summary.at("bytes");
    EXPECT_GE(bytes, scans * C270_REPLY_BYTES);
    EXPECT_LT(bytes, (scans + 1) * C270_REPLY_BYTES);
    EXPECT_EQ(summary.at("status"), "Sensor works well.");
    EXPECT_TRUE(summary.at("failure").is_null());
    EXPECT_EQ(summary.at("well"), true);

    // II before the stream and after it, never while it runs.
    const Lines commands = readLines(log.path());
    const Lines tail = {"II", C270_STREAM, "QT", "II", "QT"};
    ASSERT_GE(commands.size(), tail.size());
    EXPECT_EQ(Lines(commands.end() - tail.size(), commands.end()), tail);
}

// The scans urg-sim sent, in order, as its truth log has them: their stamps.
std::vector<long> sentStamps(const std::string& truthLog) {
    std::vector<long> stamps;
    for (const std::string& line : readLines(truthLog)) {
        if (!line.empty() && line[0] != '#') {
            stamps.push_back(std::stol(line.substr(0, line.find(' '))));
        }
    }
    return stamps;
}

// Which of the first `count` scan replies of a stream urg-sim's bad-sum dice
// damage, for `seed` and `rate`: the injector it runs, thrown the same way.
std::vector<bool> damagedByDice(std::uint64_t seed, double rate, std::size_t count) {
    qrk::sim::FaultPlan plan;
    plan.badSumRate = rate;
    qrk::sim::FaultInjector injector(plan, seed);
    const std::string reply = scanReply(C270_STREAM, 0, std::vector<long>(1081, 1000));
    std::vector<bool> damaged;
    for (std::size_t i = 0; i < count; ++i) {
        damaged.push_back(injector.shape(reply, true) != reply);
    }
    return damaged;
}

// The scans missing between those received, as their stamps tell it: a gap of
// k scan intervals is k - 1 lost.
std::uint64_t lostBetween(const std::vector<long>& receivedStamps, double scanIntervalMs) {
    std::uint64_t lost = 0;
    for (std::size_t i = 1; i < receivedStamps.size(); ++i) {
        const long gapMs =
            (receivedStamps[i] - receivedStamps[i - 1] + qrk::scip::TIMESTAMP_MODULO_MS) %
            qrk::scip::TIMESTAMP_MODULO_MS;
        lost += static_cast<std::uint64_t>(std::lround(gapMs / scanIntervalMs)) - 1;
    }
    return lost;
}

struct FaultCase {
    const char* name;
    Lines simArguments;
    std::chrono::milliseconds duration;
    double badSumRate;  // 0: no bad-sum dice
    double scanIntervalMs;
};

// urg-sim's --seed: its dice, and the test's.
constexpr std::uint64_t SEED = 5;

const FaultCase FAULT_CASES[] = {
    {"BadSums", {"--fault", "bad-sum=0.2"}, 3s, 0.2, 25},
    {"EverySeventhDropped", {"--fault", "drop-every=7"}, 3s, 0, 25},
};

class UrgInfoWatchFault : public testing::TestWithParam<FaultCase> {};

// The first scans plus damaged replies urg-sim sent are those urg-info had
// whole when it took its last count: of them, the dice's are the damaged
// ones, and the gaps between the stamps of the others the lost ones.
TEST_P(UrgInfoWatchFault, CountsExactlyWhatWasLostAndDamaged) {
    const FaultCase& c = GetParam();
    ScratchFolder folder("urg-info-watch");
    const std::string truthLog = folder.path() + "/truth.txt";
    Lines arguments = {"--model", "C270", "--truth-log", truthLog, "--seed", std::to_string(SEED)};
    arguments.insert(arguments.end(), c.simArguments.begin(), c.simArguments.end());
    auto sim = SimProcess::start(arguments);
    ASSERT_TRUE(sim) << lastStartError();
    const std::string seconds = std::to_string(c.duration.count() / 1000);
    WatchRun run =
        runWatch({"--watch", "--json", "--duration", seconds, sim->devicePath()}, c.duration);
    EXPECT_EQ(run.exitStatus, UNWELL) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    WatchJson watch;
    ASSERT_TRUE(parseWatch(run.stdoutLines, watch));
    EXPECT_EQ(watch.start.at("scan_interval_ms"), c.scanIntervalMs);
    const Json& summary = watch.summary;
    const std::uint64_t scans = summary.at("scans");
    const std::uint64_t damaged = summary.at("damaged_replies");
    ASSERT_GT(scans, 1u);

    const std::vector<long> sent = sentStamps(truthLog);
    const std::size_t replies = static_cast<std::size_t>(scans + damaged);
    ASSERT_LE(replies, sent.size());
    const std::vector<bool> dice =
        c.badSumRate > 0 ? damagedByDice(SEED, c.badSumRate, replies) : std::vector<bool>(replies);
    std::vector<long> received;
    for (std::size_t i = 0; i < replies; ++i) {
        if (!dice[i]) {
            received.push_back(sent[i]);
        }
    }
    EXPECT_EQ(received.size(), scans) << "damaged replies other than the dice's";
    const std::uint64_t lost = lostBetween(received, c.scanIntervalMs);
    EXPECT_EQ(summary.at("lost_scans"), lost);
    EXPECT_GT(lost + damaged, 0u) << "the fault did nothing";
    EXPECT_EQ(summary.at("well"), false);
    std::uint64_t lostInSeconds = 0;
    std::uint64_t damagedInSeconds = 0;
    for (const Json& second : watch.seconds) {
        lostInSeconds += second.at("lost_scans").get<std::uint64_t>();
        damagedInSeconds += second.at("damaged_replies").get<std::uint64_t>();
    }
    EXPECT_EQ(lostInSeconds, lost);
    EXPECT_EQ(damagedInSeconds, damaged);
}

INSTANTIATE_TEST_SUITE_P(Faults, UrgInfoWatchFault, testing::ValuesIn(FAULT_CASES), CaseName());

// A C270 (40 scans a second, 1081 steps) on RS-232: a whole scan takes
// 293 ms to cross at 115200 bit/s, more than every tenth scan (250 ms)
// leaves, so steps are grouped as few as the line needs, and every scan of
// the stream comes, none lost and none late, as the first line says.
struct SlowLineCase {
    const char* name;
    Lines simArguments;
    double scanIntervalMs;
    int clusterSteps;
    const char* stream;  // as the first line says it
};

const SlowLineCase SLOW_LINE_CASES[] = {
    {"At115200",
     {"--bit-rate", "115200"},
     175,
     2,
     "the stream brings distances of every 7th scan (5.7 a second) with 2 steps to a reading, "
     "0.500 degrees "
     "apart: the line is too slow for every tenth scan at full resolution."},
    // Left at 19200 bit/s, where a whole scan takes 1.75 s.
    {"LeftAt19200",
     {"--bit-rate", "19200", "--fault", "no-ss"},
     250,
     8,
     "the stream brings distances of every 10th scan (4.0 a second) with 8 steps to a reading, "
     "2.000 degrees "
     "apart: the line is too slow for every tenth scan at full resolution."},
};

class UrgInfoWatchSlowLine : public testing::TestWithParam<SlowLineCase> {};

TEST_P(UrgInfoWatchSlowLine, GroupsStepsAndLosesNoScan) {
    const SlowLineCase& c = GetParam();
    Lines arguments = {"--model", "C270"};
    arguments.insert(arguments.end(), c.simArguments.begin(), c.simArguments.end());
    auto sim = SimProcess::start(arguments);
    ASSERT_TRUE(sim) << lastStartError();
    WatchRun json = runWatch({"--watch", "--json", "--duration", "4", sim->devicePath()}, 4s);
    EXPECT_EQ(json.exitStatus, 0) << json.stderrText;
    EXPECT_EQ(json.stderrText, "");
    WatchJson watch;
    ASSERT_TRUE(parseWatch(json.stdoutLines, watch));
    EXPECT_EQ(watch.start.at("scan_interval_ms"), c.scanIntervalMs);
    EXPECT_EQ(watch.start.at("cluster_steps"), c.clusterSteps);
    EXPECT_EQ(watch.summary.at("lost_scans"), 0);
    // A backlog that grew would bring fewer than the stream's rate.
    const double streamRate = 1000 / c.scanIntervalMs;
    EXPECT_GE(watch.summary.at("scans").get<double>(), 4 * streamRate - 3);
    EXPECT_EQ(watch.summary.at("well"), true);

    WatchRun lines = runWatch({"--watch", "--duration", "1", sim->devicePath()}, 1s);
    ASSERT_FALSE(lines.stdoutLines.empty()) << lines.stderrText;
    EXPECT_NE(lines.stdoutLines[0].find(c.stream), std::string::npos) << lines.stdoutLines[0];
}

INSTANTIATE_TEST_SUITE_P(Lines, UrgInfoWatchSlowLine, testing::ValuesIn(SLOW_LINE_CASES),
                         CaseName());

// A reply damaged on the line and the same scan again whole: nothing is
// lost, one reply is damaged, and that is a watch that did not go well. A
// peer on 127.0.0.1 plays an A240 turning at 150 rpm (400 ms a scan) whose
// stream sends its first scans at once, then nothing.
TEST(UrgInfoWatch, ADamagedReplyWithoutALossEndsUnwell) {
    const std::string stream = "MD0044072501000";
    const std::vector<long> rangesMm(725 - 44 + 1, 1500);
    std::string damaged = scanReply(stream, 1400, rangesMm);
    // The first range's first character, under its line's sum.
    const std::size_t dataLine = damaged.find('\n', damaged.find('\n', damaged.find('\n') + 1) + 1);
    damaged[dataLine + 1] = damaged[dataLine + 1] == '0' ? '1' : '0';
    const std::string scans = scanReply(stream, 1000, rangesMm) + damaged +
                              scanReply(stream, 1400, rangesMm) + scanReply(stream, 1800, rangesMm);
    SentFields parameters = A240_PARAMETERS;
    parameters.back() = {"SCAN", "150"};
    const SentFields status = {{"LASR", "OFF"},    {"SCSP", "Initial(150[rpm])"},
                               {"MESM", "IDLE"},   {"SBPS", "19200[bps]"},
                               {"TIME", "0003E8"}, {"STAT", "Sensor works well."}};
    const std::map<std::string, std::string> replies = {
        {"QT", bareReply("QT", "00")},
        {"SCIP2.0", bareReply("SCIP2.0", "0E")},
        {"VV", fieldsReply("VV", {{"VEND", "Example"}, {"PROD", "SIM-URG"}, {"SERI", "S1"}})},
        {"PP", fieldsReply("PP", parameters)},
        {"II", fieldsReply("II", status)},
        {stream, bareReply(stream, "00") + scans},
    };
    std::unique_ptr<LoopbackListener> sensor = LoopbackListener::startScripted(replies, "");
    ASSERT_TRUE(sensor);
    // Far shorter than the silence (4 scans, 1.6 s) that would end it otherwise.
    WatchRun run = runWatch({"--watch", "--json", "--duration", "0.25", sensor->address()}, 250ms);
    WatchJson watch;
    ASSERT_TRUE(parseWatch(run.stdoutLines, watch)) << run.stderrText;
    EXPECT_EQ(watch.summary.at("scans"), 3);
    EXPECT_EQ(watch.summary.at("lost_scans"), 0);
    EXPECT_EQ(watch.summary.at("damaged_replies"), 1);
    EXPECT_EQ(watch.summary.at("well"), false);
    EXPECT_EQ(run.exitStatus, UNWELL) << run.stderrText;
}

struct SignalCase {
    const char* name;
    int signal;
};

const SignalCase SIGNAL_CASES[] = {
    {"Interrupt", SIGINT},
    {"Terminate", SIGTERM},
    {"HangUp", SIGHUP},
};

class UrgInfoWatchStop : public testing::TestWithParam<SignalCase> {};

TEST_P(UrgInfoWatchStop, StopsTheStreamAndEndsWithTheSummary) {
    CommandLogFile log;
    auto sim = SimProcess::start({"--model", "C270", "--log", log.path()});
    ASSERT_TRUE(sim) << lastStartError();
    SpawnOptions options;
    options.argv = {URG_INFO_PATH, "--watch", "--json", sim->devicePath()};
    ChildProcess watch(options);
    std::optional<std::string> line;
    do {
        line = watch.readStdoutLine(3s);
    } while (line && line->find("\"type\":\"second\"") == std::string::npos);
    ASSERT_TRUE(line) << "no second's line; " << watch.stderrText();
    ASSERT_EQ(kill(watch.pid(), GetParam().signal), 0);
    EXPECT_EQ(watch.waitForExit(3s), 0) << watch.stderrText();
    EXPECT_EQ(watch.terminatingSignal(), std::nullopt);
    Lines rest = splitLines(watch.stdoutText());
    ASSERT_FALSE(rest.empty());
    const Json summary = Json::parse(rest.back());
    EXPECT_EQ(summary.at("type"), "summary");
    EXPECT_EQ(summary.at("well"), true);
    EXPECT_GE(summary.at("scans").get<int>(), 35);
    const Lines commands = readLines(log.path());
    const Lines tail = {C270_STREAM, "QT", "II", "QT"};
    ASSERT_GE(commands.size(), tail.size());
    EXPECT_EQ(Lines(commands.end() - tail.size(), commands.end()), tail);
}

INSTANTIATE_TEST_SUITE_P(Signals, UrgInfoWatchStop, testing::ValuesIn(SIGNAL_CASES), CaseName());

TEST(UrgInfoWatch, LinesForPeopleATableASecondAndASummary) {
    auto sim = SimProcess::start({"--model", "A240"});
    ASSERT_TRUE(sim) << lastStartError();
    WatchRun run = runWatch({"--watch", "--duration", "1.5", sim->devicePath()}, 1500ms);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    ASSERT_EQ(run.stdoutLines.size(), 7u);
    EXPECT_EQ(run.stdoutLines[0],
              sim->devicePath() +
                  ": SIM-URG, serial number S0000001, 10.0 scans/s; the "
                  "stream brings distances of every scan. Ends after 1.5 s, or at "
                  "Ctrl-C.");
    EXPECT_EQ(run.stdoutLines[1], "Status at start: Sensor works well.");
    EXPECT_EQ(run.stdoutLines[2],
              " time s      scans/s    lost   damaged      kB/s  latency ms   max ms  jitter ms"
              "    clock offset s  drift ppm  error ms");
    // A second, then the half second to the end: rates, times and the clock.
    const std::regex SECOND(
        " +(1\\.0|1\\.5) +[0-9]+\\.[0-9]/10\\.0 +0 +0 +[0-9]+\\.[0-9] +[0-9]+\\.[0-9]{2} "
        "+[0-9]+\\.[0-9]{2} +[0-9]+\\.[0-9]{3} +[0-9]+\\.[0-9]{6} +[-+][0-9]+\\.[0-9]{2} "
        "+[0-9]+\\.[0-9]{3}");
    EXPECT_TRUE(std::regex_match(run.stdoutLines[3], SECOND)) << run.stdoutLines[3];
    EXPECT_TRUE(std::regex_match(run.stdoutLines[4], SECOND)) << run.stdoutLines[4];
    EXPECT_EQ(run.stdoutLines[3].substr(0, 7), "    1.0");
    EXPECT_EQ(run.stdoutLines[4].substr(0, 7), "    1.5");
    EXPECT_EQ(run.stdoutLines[5], "Status at end: Sensor works well.");
    const std::regex SUMMARY(
        "Summary: 1\\.5 s, 1[456] scans \\([0-9.]+/10\\.0 a second\\), 0 lost, 0 damaged, "
        "[0-9.]+ kB/s, latency [0-9.]+ ms \\(max [0-9.]+\\), jitter [0-9.]+ ms, clock drift "
        "[-+][0-9.]+ ppm: nothing lost or damaged");
    EXPECT_TRUE(std::regex_match(run.stdoutLines[6], SUMMARY)) << run.stdoutLines[6];
}

TEST(UrgInfoWatch, AnUnpluggedSensorEndsTheWatchWithALostLink) {
    auto sim = SimProcess::start({"--model", "C270", "--fault", "unplug-after=20"});
    ASSERT_TRUE(sim) << lastStartError();
    WatchRun run = runWatch({"--watch", "--json", "--duration", "5", sim->devicePath()}, 5s);
    EXPECT_EQ(run.exitStatus, UNWELL);
    const std::string lost = sim->devicePath() + ": link lost (sensor unplugged or port closed)";
    EXPECT_EQ(run.stderrText, "urg-info: " + lost + "\n");
    WatchJson watch;
    ASSERT_TRUE(parseWatch(run.stdoutLines, watch));
    EXPECT_EQ(watch.summary.at("scans"), 20);
    EXPECT_LT(watch.summary.at("time_s").get<double>(), 2) << "went on after the link had gone";
    EXPECT_EQ(watch.summary.at("failure"), lost);
    EXPECT_TRUE(watch.summary.at("status").is_null());
    EXPECT_EQ(watch.summary.at("well"), false);
}

// A sensor that falls silent is said once and watched on to the end; it does
// not answer QT either.
TEST(UrgInfoWatch, ASilentSensorIsSaidOnceAndWatchedOn) {
    auto sim = SimProcess::start({"--model", "C270", "--fault", "silent-after=20"});
    ASSERT_TRUE(sim) << lastStartError();
    WatchRun run = runWatch({"--watch", "--json", "--duration", "2", sim->devicePath()}, 2s);
    EXPECT_EQ(run.exitStatus, UNWELL);
    const Lines errors = splitLines(run.stderrText);
    ASSERT_EQ(errors.size(), 2u) << run.stderrText;
    EXPECT_EQ(errors[0], "urg-info: " + sim->devicePath() +
                             ": no scan within 200 ms (the sensor stopped sending)");
    EXPECT_EQ(errors[1], "urg-info: " + sim->devicePath() +
                             ": the sensor answered, but not QT, the command that switches its "
                             "laser off (the laser may still be on: ask again, or power-cycle "
                             "the sensor)");
    WatchJson watch;
    ASSERT_TRUE(parseWatch(run.stdoutLines, watch));
    ASSERT_EQ(watch.seconds.size(), 2u);
    EXPECT_EQ(watch.seconds[1].at("scans"), 0);
    EXPECT_EQ(watch.summary.at("scans"), 20);
    EXPECT_EQ("urg-info: " + watch.summary.at("failure").get<std::string>(), errors[0]);
    EXPECT_EQ(watch.summary.at("well"), false);
}

TEST(UrgInfoWatch, ASensorThatCannotBeAskedIsTheReportsLine) {
    const std::string device = "/dev/ttyACM-nonexistent";
    InfoRun report = runInfo({device});
    WatchRun run = runWatch({"--watch", device}, 0ms);
    EXPECT_EQ(run.exitStatus, UNWELL);
    EXPECT_EQ(run.stdoutLines, Lines());
    EXPECT_EQ(run.stderrText, report.stderrText);
}

// The stream asked for with --intensity or --echoes: what the first line
// says it carries and the command the simulator was sent; or, on a sensor
// without it, one line and no stream. The A240's class is never sent such a
// command: with wedge-on-intensity one would leave it silent.
struct StreamKindCase {
    const char* name;
    Lines simArguments;
    Lines watchFlags;
    const char* carries;  // in the first line; null: refused
    const char* sent;     // the symbol of the one command beyond distances sent; null: none
    const char* refusal;  // on standard error when refused
};

const StreamKindCase STREAM_KIND_CASES[] = {
    {"C270Intensity",
     {"--model", "C270", "--scene", "reflectors"},
     {"--intensity"},
     "the stream brings distances and intensities of every scan.",
     "ME",
     nullptr},
    {"C270EEchoes",
     {"--model", "C270E", "--scene", "reflectors"},
     {"--echoes"},
     "the stream brings echoes of every scan.",
     "ND",
     nullptr},
    {"C270EEchoesAndIntensities",
     {"--model", "C270E"},
     {"--echoes", "--intensity"},
     "the stream brings echoes and their intensities of every scan.",
     "NE",
     nullptr},
    {"C270Echoes", {"--model", "C270"}, {"--echoes"}, nullptr, "ND", "this sensor sends no echoes"},
    {"A240WedgedByIntensity",
     {"--model", "A240", "--fault", "wedge-on-intensity"},
     {"--intensity"},
     nullptr,
     nullptr,
     "this sensor sends no intensity (its class, of 1024 steps a turn, has no such command"},
};

class UrgInfoWatchStreamKind : public testing::TestWithParam<StreamKindCase> {};

TEST_P(UrgInfoWatchStreamKind, StartsTheStreamAskedForOrSaysItIsNotOffered) {
    const StreamKindCase& kind = GetParam();
    CommandLogFile commandLog;
    ASSERT_FALSE(commandLog.path().empty());
    Lines simArguments = kind.simArguments;
    simArguments.insert(simArguments.end(), {"--log", commandLog.path()});
    auto sim = SimProcess::start(simArguments);
    ASSERT_TRUE(sim) << lastStartError();
    Lines arguments = {"--watch", "--duration", "0.5"};
    arguments.insert(arguments.end(), kind.watchFlags.begin(), kind.watchFlags.end());
    arguments.push_back(sim->devicePath());
    WatchRun run = runWatch(arguments, 500ms);
    if (kind.carries != nullptr) {
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        ASSERT_FALSE(run.stdoutLines.empty());
        EXPECT_NE(run.stdoutLines[0].find(kind.carries), std::string::npos) << run.stdoutLines[0];
    } else {
        EXPECT_EQ(run.exitStatus, UNWELL);
        EXPECT_EQ(run.stdoutLines, Lines());
        EXPECT_NE(run.stderrText.find(kind.refusal), std::string::npos) << run.stderrText;
        EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1)
            << run.stderrText;
    }
    sim->stop();
    for (const std::string& command : readLines(commandLog.path())) {
        const std::string symbol = command.substr(0, 2);
        if (std::string("GE HD HE ME ND NE").find(symbol) != std::string::npos) {
            EXPECT_TRUE(kind.sent != nullptr && symbol == kind.sent) << command;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UrgInfoWatchStreamKind, testing::ValuesIn(STREAM_KIND_CASES),
                         CaseName());

}  // namespace
