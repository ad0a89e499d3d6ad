// SPDX-License-Identifier: Apache-2.0
// urg-sim --bit-rate: a sensor on RS-232 at a modelled bit rate, seen from a
// client on the real pseudo-terminal that sets its port's rate as a serial
// port's is set.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PtyClient.h"
#include "SimProcess.h"
#include "UrgSimHelpers.h"

namespace scip = qrk::scip;
using namespace qrk::test;
using Clock = std::chrono::steady_clock;

namespace {

const std::string A240_STREAM = "MD0044072501000";
// GD of the A240's whole measurable field: 2134 bytes, as the protocol counts them.
const std::string WHOLE_SCAN = "GD0044072501\n";
constexpr std::size_t WHOLE_SCAN_REPLY_BYTES = 2134;
constexpr double BITS_PER_BYTE = 10;
// Least share of the computed line time a reply must take; the rest is slack
// for a loaded machine, which can only make it slower.
constexpr double LEAST_SHARE_OF_LINE_TIME = 0.8;

Session startAtRate(const std::vector<std::string>& arguments, long clientRateBps) {
    Session session = startSession(arguments);
    if (session.client && !session.client->setBitRate(clientRateBps)) {
        session.client.reset();
    }
    return session;
}

std::string withStatus(const std::string& command, const char* status) {
    return command + "\n" + scip::withChecksum(status) + "\n\n";
}

class UrgSimBitRateWrongClient : public ::testing::TestWithParam<long> {};

}  // namespace

// What a client at another rate sends is noise to the sensor: no command is
// understood, so no reply comes. Set to the right rate, it is served.
TEST_P(UrgSimBitRateWrongClient, GetsNoReplyUntilItSetsTheSensorsRate) {
    Session session = startAtRate({"--bit-rate", "19200"}, GetParam());
    ASSERT_SESSION(session);
    ASSERT_TRUE(session.client->send("QT\nPP\n"));
    EXPECT_EQ(session.client->readFor(400ms), "");
    ASSERT_TRUE(session.client->setBitRate(19200));
    EXPECT_EQ(session.client->request("PP\n"), A240_PP_REPLY);
}

INSTANTIATE_TEST_SUITE_P(ClientRates, UrgSimBitRateWrongClient,
                         ::testing::Values(38400, 57600, 115200, 750000),
                         [](const auto& param) { return std::to_string(param.param); });

// A stream left running reaches a client at another rate as noise: bytes
// arrive, but no reply can be framed from them.
TEST(UrgSimBitRate, StreamReachesAClientAtAnotherRateAsNoise) {
    Session session = startAtRate({"--bit-rate", "115200", "--fault", "stream-on-open"}, 19200);
    ASSERT_SESSION(session);
    std::string noise = session.client->readFor(500ms);
    EXPECT_GT(noise.size(), 2000u);
    EXPECT_EQ(noise.find('\n'), std::string::npos);
    EXPECT_TRUE(replyBlocks(noise).empty());

    ASSERT_TRUE(session.client->setBitRate(115200));
    ASSERT_TRUE(session.client->send("QT\n"));
    std::string untilQt = session.client->readUntil(
        [](const std::string& got) { return got.find("QT\n00P\n\n") != std::string::npos; }, 2s);
    EXPECT_NE(untilQt.find("QT\n00P\n\n"), std::string::npos);
    EXPECT_EQ(session.client->request("PP\n"), A240_PP_REPLY);
}

// SS answers at the old rate and only then switches; RS brings back 19200
// the same way.
TEST(UrgSimBitRate, SsSwitchesAfterItsReplyAndRsSwitchesBack) {
    Session session = startAtRate({"--bit-rate", "19200"}, 19200);
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request("SS115200\n"), withStatus("SS115200", "00"));
    ASSERT_TRUE(session.client->send("PP\n"));
    EXPECT_EQ(session.client->readFor(300ms), "") << "still understood at 19200";

    ASSERT_TRUE(session.client->setBitRate(115200));
    EXPECT_EQ(session.client->request("PP\n"), A240_PP_REPLY);
    std::optional<std::string> status = session.client->request("II\n");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\nSBPS:115200[bps];"), std::string::npos) << *status;
    EXPECT_EQ(session.client->request("SS115200\n"), withStatus("SS115200", "03"));

    EXPECT_EQ(session.client->request("RS\n"), "RS\n00P\n\n");
    ASSERT_TRUE(session.client->send("PP\n"));
    EXPECT_EQ(session.client->readFor(300ms), "") << "still at 115200 after RS";
    ASSERT_TRUE(session.client->setBitRate(19200));
    EXPECT_EQ(session.client->request("PP\n"), A240_PP_REPLY);
}

TEST(UrgSimBitRate, NoSsRefusesAndStaysAtItsRate) {
    Session session =
        startAtRate({"--model", "C270", "--bit-rate", "38400", "--fault", "no-ss"}, 38400);
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request("SS115200\n"), withStatus("SS115200", "04"));
    EXPECT_EQ(session.client->request("PP\n"), C270_PP_REPLY);
}

// Without --bit-rate the sensor is a USB one: any rate the client sets works,
// and SS is accepted but changes nothing on the link.
TEST(UrgSimBitRate, UsbSensorIgnoresRates) {
    Session session = startAtRate({}, 750000);
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request("PP\n"), A240_PP_REPLY);
    EXPECT_EQ(session.client->request("SS115200\n"), withStatus("SS115200", "00"));
    ASSERT_TRUE(session.client->setBitRate(19200));
    EXPECT_EQ(session.client->request("PP\n"), A240_PP_REPLY);
}

namespace {

class UrgSimBitRatePace : public ::testing::TestWithParam<long> {};

}  // namespace

// Ten bits a byte at the line's rate: a whole scan takes 1.11 s at 19200.
TEST_P(UrgSimBitRatePace, WholeScanTakesItsLineTime) {
    const long rateBps = GetParam();
    Session session = startAtRate({"--bit-rate", std::to_string(rateBps)}, rateBps);
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request("BM\n"), "BM\n00P\n\n");
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(session.client->send(WHOLE_SCAN));
    std::optional<std::string> reply = session.client->readReply(5s);
    const std::chrono::duration<double> took = Clock::now() - sent;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), WHOLE_SCAN_REPLY_BYTES);
    EXPECT_TRUE(scip::parseReply(*reply).ok());
    const double lineSeconds = WHOLE_SCAN_REPLY_BYTES * BITS_PER_BYTE / rateBps;
    EXPECT_GE(took.count(), LEAST_SHARE_OF_LINE_TIME * lineSeconds)
        << "faster than " << rateBps << " bit/s allows";
}

INSTANTIATE_TEST_SUITE_P(Rates, UrgSimBitRatePace, ::testing::Values(19200, 115200),
                         [](const auto& param) { return std::to_string(param.param); });

// A stream too fast for the line: whole, valid scans, each the newest one
// when the line was free for it, so scans in between are left out.
TEST(UrgSimBitRate, SlowLineSendsWholeScansAndDropsTheOnesInBetween) {
    Session session = startAtRate({"--bit-rate", "19200"}, 19200);
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
    const CoreShareWatch processor(session.sim->pid());
    std::string stream = session.client->readUntil(
        [](const std::string& got) { return replyBlocks(got).size() >= 3; }, 6s);
    // Pacing wakes the loop every few milliseconds, never in a busy loop.
    EXPECT_LT(processor.sinceStart(), WAITING_CORE_SHARE);
    std::vector<scip::ParsedReply> scans = parseReplies(stream);
    ASSERT_GE(scans.size(), 3u);
    constexpr long PERIOD_MS = 100;
    const long lineMs =
        static_cast<long>(WHOLE_SCAN_REPLY_BYTES * BITS_PER_BYTE * 1000 / 19200);  // 1111 ms
    long previousMs = -1;
    for (const scip::ParsedReply& scan : scans) {
        ASSERT_TRUE(scan.ok()) << scip::describe(scan.failure());
        std::optional<scip::ScanData> data = scip::decodeScanBody(scan->body, 3);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->values.size(), 682u);
        if (previousMs >= 0) {
            EXPECT_GE(data->timestampMs - previousMs, lineMs - PERIOD_MS)
                << "a scan waited instead of giving way to a newer one";
        }
        previousMs = data->timestampMs;
    }
}

// QT ends the stream at once: the scan going out when it came is finished,
// the one waiting for the line is not sent after it.
TEST(UrgSimBitRate, QtOnASlowLineFollowsTheScanGoingOut) {
    Session session = startAtRate({"--bit-rate", "19200"}, 19200);
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
    ASSERT_TRUE(session.client->readReply(3s)) << "no first scan";
    // A fifth of the next scan (about 0.2 s): newer scans have completed
    // meanwhile, and one waits for the line.
    constexpr std::size_t PART_OF_A_SCAN = WHOLE_SCAN_REPLY_BYTES / 5;
    std::string untilQt = session.client->readUntil(
        [](const std::string& got) { return got.size() >= PART_OF_A_SCAN; }, 2s);
    ASSERT_TRUE(session.client->send("QT\n"));
    untilQt += session.client->readUntil(
        [](const std::string& got) { return got.find("QT\n00P\n\n") != std::string::npos; }, 4s);
    std::vector<std::string> blocks = replyBlocks(untilQt);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), "QT\n00P\n\n");
    EXPECT_LE(blocks.size(), 2u) << "a waiting scan went out after QT";
    EXPECT_EQ(session.client->readFor(300ms), "");
}
