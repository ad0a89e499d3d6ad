// SPDX-License-Identifier: Apache-2.0
// urg-sim's clock as a real sensor's is (--clock-offset, --clock-drift), the
// jitter of its scans' departures (--send-jitter) and the truth log
// (--truth-log), seen from raw clients over a real pseudo-terminal and TCP:
// what arrives is held against what the log says was sent, and when.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ByteClient.h"
#include "CaseName.h"
#include "FileLines.h"
#include "ScanDepartures.h"
#include "ScratchFolder.h"
#include "SimProcess.h"
#include "UrgSimHelpers.h"

namespace scip = qrk::scip;
using namespace qrk::test;
using std::chrono::milliseconds;

namespace {

using qrk::test::operator<<;

const std::string TRUTH_HEADER = "# stamp_ms system_ns";
const std::string SCAN_STATUS_LINE = "\n99b\n";
const std::string A240_STREAM = "MD0044072501000";
const std::string C270_STREAM = "MD0000108001000";
constexpr double NS_PER_MS = 1e6;
// The steady clock's instants become system-clock ones by an offset taken
// once; reading it costs a few microseconds, and a slewing system clock
// (at most 500 ppm) moves a few seconds' times by less than this.
constexpr double CLOCK_SLACK_MS = 2;

std::int64_t systemNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A scan as the client got it: its stamp, and when the test had it.
struct Arrival {
    long stampMs;
    std::int64_t systemNs;
};

// The stamp of a scan reply (GD's or a stream's), read where it stands
// whatever faults did to the data lines: the line after the status.
long stampOf(const std::string& reply) {
    const std::size_t echoEnd = reply.find('\n');
    const std::size_t statusEnd =
        echoEnd == std::string::npos ? echoEnd : reply.find('\n', echoEnd + 1);
    if (statusEnd == std::string::npos) {
        return -1;
    }
    return scip::decodeValue(std::string_view(reply).substr(statusEnd + 1, scip::TIMESTAMP_CHARS))
        .value_or(-1);
}

// The next `count` stream scans, each as it arrives.
std::vector<Arrival> receiveScans(ByteClient& client, std::size_t count, milliseconds timeout) {
    std::vector<Arrival> arrivals;
    while (arrivals.size() < count) {
        std::optional<std::string> reply = client.readReply(timeout);
        if (!reply) {
            break;
        }
        if (reply->find(SCAN_STATUS_LINE) != std::string::npos) {
            arrivals.push_back({stampOf(*reply), systemNowNs()});
        }
    }
    return arrivals;
}

// The truth log's lines after its header: stamp -> system ns. Empty when the
// header is not the first line.
std::map<long, std::int64_t> readTruth(const std::string& path, std::size_t* lines = nullptr) {
    std::vector<std::string> text = readLines(path);
    std::map<long, std::int64_t> truth;
    if (text.empty() || text[0] != TRUTH_HEADER) {
        ADD_FAILURE() << path << " does not start with its header";
        return truth;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        std::istringstream line(text[i]);
        long stampMs = -1;
        std::int64_t systemNs = 0;
        std::string rest;
        EXPECT_TRUE(line >> stampMs >> systemNs && !(line >> rest))
            << "line " << i << ": " << text[i];
        EXPECT_GE(stampMs, 0);
        EXPECT_LT(stampMs, scip::TIMESTAMP_MODULO_MS);
        truth[stampMs] = systemNs;
    }
    if (lines) {
        *lines = text.size() - 1;
    }
    return truth;
}

// How far `later` is past `earlier` on the 24-bit clock.
long stampDifferenceMs(long earlier, long later) {
    return (later - earlier + scip::TIMESTAMP_MODULO_MS) % scip::TIMESTAMP_MODULO_MS;
}

double msBetween(std::int64_t earlierNs, std::int64_t laterNs) {
    return static_cast<double>(laterNs - earlierNs) / NS_PER_MS;
}

// A simulator and a raw client, on a pseudo-terminal or over TCP.
struct Running {
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ByteClient> client;
};

struct LinkCase {
    const char* name;
    bool tcp;
};
const LinkCase LINKS[] = {{"Pty", false}, {"Tcp", true}};

void PrintTo(const LinkCase& link, std::ostream* out) {
    *out << link.name;
}

Running startOn(const LinkCase& link, const std::vector<std::string>& arguments) {
    if (link.tcp) {
        TcpSession session = startTcpSession(arguments);
        return {std::move(session.sim), std::move(session.client)};
    }
    Session session = startSession(arguments);
    return {std::move(session.sim), std::move(session.client)};
}

class UrgSimClockLink : public ::testing::TestWithParam<LinkCase> {};

}  // namespace

// A clock started near its wrap and 5000 ppm fast: every scan that arrives is
// in the log, its stamps are whole periods of the sensor's time apart, and
// across the run they gain on the host's times as the drift says.
TEST_P(UrgSimClockLink, TruthLogFollowsTheDriftingClock) {
    constexpr long OFFSET_MS = 16'776'000;  // 1.2 s before the wrap
    constexpr double RATE = 1.005;
    constexpr long PERIOD_MS = 25;
    ScratchFolder folder("urg-sim-clock");
    const std::string log = folder.path() + "/truth.txt";
    Running run =
        startOn(GetParam(), {"--model", "C270", "--clock-offset", std::to_string(OFFSET_MS),
                             "--clock-drift", "5000", "--truth-log", log});
    ASSERT_SESSION(run);

    // TM1 reads the same clock, a moment after the offset.
    ASSERT_TRUE(run.client->request("TM0\n"));
    std::optional<std::string> tm1 = run.client->request("TM1\n");
    ASSERT_TRUE(tm1);
    const long tm1Ms = scip::decodeValue(tm1->substr(tm1->find("00P\n") + 4, 4)).value_or(-1);
    EXPECT_GE(tm1Ms, OFFSET_MS);
    EXPECT_LT(tm1Ms, OFFSET_MS + 1000);
    ASSERT_TRUE(run.client->request("TM2\n"));
    // A GD's scan is sent too, and logged.
    ASSERT_TRUE(run.client->request("BM\n"));
    std::optional<std::string> single = run.client->request("GD0000108001\n");
    ASSERT_TRUE(single);
    const Arrival singleArrival{stampOf(*single), systemNowNs()};

    ASSERT_EQ(run.client->request(C270_STREAM + "\n"), C270_STREAM + "\n00P\n\n");
    const std::vector<Arrival> scans = receiveScans(*run.client, 100, 6s);
    ASSERT_EQ(scans.size(), 100u);
    const std::map<long, std::int64_t> truth = readTruth(log);

    const double turnMs = PERIOD_MS / RATE;
    bool wrapped = false;
    ASSERT_EQ(truth.count(singleArrival.stampMs), 1u) << "GD's scan not in the log";
    EXPECT_GE(msBetween(truth.at(singleArrival.stampMs), singleArrival.systemNs), 0);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        const Arrival& scan = scans[i];
        ASSERT_EQ(truth.count(scan.stampMs), 1u) << "scan " << scan.stampMs << " not in the log";
        // It arrives after its turn, which began when the log says.
        EXPECT_GE(msBetween(truth.at(scan.stampMs), scan.systemNs), turnMs - CLOCK_SLACK_MS)
            << "arrived before its turn ended";
        if (i > 0) {
            const long stepMs = stampDifferenceMs(scans[i - 1].stampMs, scan.stampMs);
            EXPECT_GT(stepMs, 0);
            EXPECT_EQ(stepMs % PERIOD_MS, 0) << "not whole periods of the sensor's time";
            wrapped = wrapped || scan.stampMs < scans[i - 1].stampMs;
        }
    }
    EXPECT_TRUE(wrapped) << "the run never crossed the 24-bit wrap";

    // Stamps are exact multiples of the period and the log's times exact
    // instants, so only the clocks' offset and slew blur the rate.
    const Arrival& first = scans.front();
    const Arrival& last = scans.back();
    const double sensorMs = static_cast<double>(stampDifferenceMs(first.stampMs, last.stampMs));
    const double hostMs = msBetween(truth.at(first.stampMs), truth.at(last.stampMs));
    ASSERT_GT(hostMs, 2000);
    EXPECT_NEAR(sensorMs, hostMs * RATE, CLOCK_SLACK_MS)
        << "sensor " << sensorMs << " ms over host " << hostMs << " ms";
}

// With --send-jitter each scan leaves its drawn delay after its turn ends,
// so arrivals spread by about the jitter; without it they do not.
TEST_P(UrgSimClockLink, JitterDelaysEachScanByItsDrawnDelay) {
    constexpr long PERIOD_MS = 100;
    constexpr milliseconds JITTER{60};
    constexpr std::uint64_t SEED = 5;
    const qrk::sim::ScanDepartures drawn(JITTER, SEED);
    std::map<long, double> spreadMs;
    for (long jitterMs : {0L, static_cast<long>(JITTER.count())}) {
        ScratchFolder folder("urg-sim-jitter");
        const std::string log = folder.path() + "/truth.txt";
        Running run = startOn(GetParam(), {"--seed", std::to_string(SEED), "--send-jitter",
                                           std::to_string(jitterMs), "--truth-log", log});
        ASSERT_SESSION(run);
        ASSERT_EQ(run.client->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
        const std::vector<Arrival> scans = receiveScans(*run.client, 16, 4s);
        ASSERT_EQ(scans.size(), 16u);
        const std::map<long, std::int64_t> truth = readTruth(log);
        std::vector<double> lateMs;    // past the end of the turn
        std::vector<double> excessMs;  // past the end of the turn and the drawn delay
        for (std::size_t i = 0; i < scans.size(); ++i) {
            ASSERT_EQ(truth.count(scans[i].stampMs), 1u);
            if (i > 0) {
                EXPECT_GT(scans[i].stampMs, scans[i - 1].stampMs) << "out of order";
            }
            const long scanIndex = scans[i].stampMs / PERIOD_MS;
            const double delayMs =
                jitterMs == 0 ? 0 : static_cast<double>(drawn.delayOf(scanIndex).count()) / 1000;
            lateMs.push_back(msBetween(truth.at(scans[i].stampMs), scans[i].systemNs) - PERIOD_MS);
            excessMs.push_back(lateMs.back() - delayMs);
            EXPECT_GE(excessMs.back(), -CLOCK_SLACK_MS) << "scan " << scanIndex << " left early";
        }
        // A loaded machine may hold up a few scans more; most arrive as
        // soon as their delay is over.
        std::nth_element(excessMs.begin(), excessMs.begin() + 8, excessMs.end());
        EXPECT_LT(excessMs[8], 15) << "with a jitter of " << jitterMs << " ms";
        const auto [earliest, latest] = std::minmax_element(lateMs.begin(), lateMs.end());
        spreadMs[jitterMs] = *latest - *earliest;
    }
    EXPECT_GT(spreadMs[JITTER.count()], spreadMs[0] + JITTER.count() / 4.0)
        << "arrivals spread " << spreadMs[0] << " ms without jitter, " << spreadMs[JITTER.count()]
        << " ms with it";
}

INSTANTIATE_TEST_SUITE_P(Links, UrgSimClockLink, ::testing::ValuesIn(LINKS),
                         [](const auto& param) { return std::string(param.param.name); });

// On a line too slow for the stream, jittered scans still cross at the line's
// pace, and the log lists exactly the scans that went out: none of those
// the line dropped.
TEST(UrgSimClock, SlowLineWithJitterPacesAndLogsOnlyTheScansSent) {
    constexpr long RATE_BPS = 115200;
    constexpr double SCAN_REPLY_BYTES = 2137;  // MD of the A240's whole field
    const double lineMs = SCAN_REPLY_BYTES * scip::LINE_BITS_PER_BYTE * 1000 / RATE_BPS;
    ScratchFolder folder("urg-sim-clock");
    const std::string log = folder.path() + "/truth.txt";
    Session session = startSession({"--bit-rate", std::to_string(RATE_BPS), "--send-jitter", "30",
                                    "--clock-drift", "-300", "--truth-log", log});
    ASSERT_SESSION(session);
    ASSERT_TRUE(session.client->setBitRate(RATE_BPS));
    ASSERT_EQ(session.client->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
    std::vector<Arrival> scans = receiveScans(*session.client, 6, 5s);
    ASSERT_EQ(scans.size(), 6u);
    ASSERT_TRUE(session.client->send("QT\n"));
    for (std::optional<std::string> reply = session.client->readReply(); reply;
         reply = session.client->readReply()) {
        if (*reply == "QT\n00P\n\n") {
            break;
        }
        scans.push_back({stampOf(*reply), systemNowNs()});
    }
    std::vector<long> received;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        received.push_back(scans[i].stampMs);
        if (i > 0) {
            EXPECT_GE(msBetween(scans[i - 1].systemNs, scans[i].systemNs), 0.8 * lineMs)
                << "faster than " << RATE_BPS << " bit/s allows";
        }
    }
    std::size_t lines = 0;
    std::vector<long> logged;
    for (const auto& [stampMs, systemNs] : readTruth(log, &lines)) {
        logged.push_back(stampMs);
    }
    EXPECT_EQ(logged, received);
    EXPECT_EQ(lines, received.size());
}

// A damaged scan went out and is logged; what silent-after keeps back is not.
TEST(UrgSimClock, TruthLogHasDamagedScansAndNoneKeptBack) {
    ScratchFolder folder("urg-sim-clock");
    const std::string log = folder.path() + "/truth.txt";
    Session session =
        startSession({"--fault", "bad-sum=1", "--fault", "silent-after=4", "--truth-log", log});
    ASSERT_SESSION(session);
    ASSERT_EQ(session.client->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
    std::vector<long> received;
    for (int i = 0; i < 4; ++i) {
        std::optional<std::string> scan = session.client->readReply(2s);
        ASSERT_TRUE(scan);
        EXPECT_EQ(scip::parseReply(*scan).failure(), scip::ReplyError::BadLineSum);
        received.push_back(stampOf(*scan));
    }
    EXPECT_EQ(session.client->readFor(500ms), "") << "silent-after=4 sent a fifth scan";
    std::size_t lines = 0;
    std::vector<long> logged;
    for (const auto& [stampMs, systemNs] : readTruth(log, &lines)) {
        logged.push_back(stampMs);
    }
    EXPECT_EQ(logged, received);
    EXPECT_EQ(lines, 4u);
}

namespace {

struct UnwritableCase {
    const char* name;
    const char* file;  // under the scratch folder; empty: the folder itself
    const char* cause;
};
const UnwritableCase UNWRITABLE_CASES[] = {
    {"MissingFolder", "/no-such-folder/truth.txt", "No such file or directory"},
    {"Folder", "", "Is a directory"},
};

class UrgSimClockUnwritable : public ::testing::TestWithParam<UnwritableCase> {};

}  // namespace

TEST_P(UrgSimClockUnwritable, TruthLogFailsAtStartInOneLine) {
    ScratchFolder folder("urg-sim-clock");
    const std::string path = folder.path() + GetParam().file;
    ProcessResult run = runProcess({simulatorPath(), "--truth-log", path});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutText, "") << "it started anyway";
    EXPECT_EQ(run.stderrText, "urg-sim: " + path + ": " + GetParam().cause + "\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, UrgSimClockUnwritable, ::testing::ValuesIn(UNWRITABLE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// A log that cannot take more lines mid-run (here a file size limit) is said
// once on stderr; the sensor runs on.
TEST(UrgSimClock, TruthLogThatFillsUpIsSaidOnce) {
    ScratchFolder folder("urg-sim-clock");
    const std::string log = folder.path() + "/truth.txt";
    // A limit of one 1024-byte block: some forty lines. SIGXFSZ ignored, a
    // write past the limit fails with EFBIG instead of killing the process.
    const std::string script = "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"";
    ProcessResult run =
        runProcess({"/bin/bash", "-c", script, simulatorPath(), "--model", "C270", "--fault",
                    "stream-on-open", "--truth-log", log, "--exec", "sleep", "2.5"},
                   10s);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.stderrText, "urg-sim: warning: " + log +
                                  ": File too large (the truth log misses scans from here on)\n");
    // The last line may be cut at the limit.
    const std::vector<std::string> lines = readLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], TRUTH_HEADER);
    EXPECT_GT(lines.size(), 20u);
}
