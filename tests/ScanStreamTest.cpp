#include "ScanStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FakeByteStream.h"
#include "FakeSensorReplies.h"

namespace {

using namespace std::chrono_literals;
using qrk::test::scanReply;

const std::string ECHO = "MD0000009901000";

// A small sensor: steps 0..99, 2400 rpm (25 ms a scan).
qrk::SensorGeometry smallSensor() {
    qrk::SensorGeometry geometry;
    geometry.minDistanceMm = 20;
    geometry.maxDistanceMm = 30000;
    geometry.stepsPerTurn = 400;
    geometry.firstStep = 0;
    geometry.lastStep = 99;
    geometry.frontStep = 50;
    geometry.motorRpm = 2400;
    return geometry;
}

// Ranges that differ from scan to scan and use all three characters.
std::vector<long> rangesOfScan(long scan) {
    std::vector<long> ranges;
    for (long step = 0; step < 100; ++step) {
        ranges.push_back(1 + (scan * 7919 + step * 104729) % 200000);
    }
    return ranges;
}

class ScanStreamTest : public testing::Test {
  protected:
    qrk::test::FakeByteStream sensor;
    qrk::ScipLink link{sensor};
    qrk::ScanStream stream{link, smallSensor(), ECHO};
    std::vector<long> ranges{1, 2, 3};
    long timestampMs = -1;

    std::string scan(long number) { return scanReply(ECHO, number * 25, rangesOfScan(number)); }
};

TEST_F(ScanStreamTest, AssemblesAScanArrivingInPieces) {
    sensor.deliverInPieces(scan(3), 7);
    qrk::CaptureOutcome outcome = stream.capture(ranges, &timestampMs);
    ASSERT_EQ(outcome.count, 100);
    EXPECT_EQ(ranges, rangesOfScan(3));
    EXPECT_EQ(timestampMs, 75);
}

TEST_F(ScanStreamTest, ReturnsTheNewestWaitingScanAndNeverOneTwice) {
    sensor.deliver(scan(1));
    sensor.deliver(scan(2) + scan(3).substr(0, 100));
    sensor.deliver(scan(3).substr(100) + scan(4));
    ASSERT_EQ(stream.capture(ranges, &timestampMs).count, 100);
    EXPECT_EQ(ranges, rangesOfScan(4));

    qrk::CaptureOutcome again = stream.capture(ranges, nullptr);
    EXPECT_LT(again.count, 0);
    EXPECT_TRUE(ranges.empty());
    EXPECT_EQ(again.failure, qrk::Failure::NoScan);

    sensor.deliver(scan(5));
    ASSERT_EQ(stream.capture(ranges, &timestampMs).count, 100);
    EXPECT_EQ(timestampMs, 125);
}

// Damage done to scan 1, which is followed by a good scan 2.
struct DamageCase {
    const char* name;
    std::string (*damage)(std::string scan);
    const char* cause;  // in the failure text when the damaged scan comes alone
};

// Offset of the LF that ends line `line` (0: the echo) of `reply`.
std::size_t endOfLine(const std::string& reply, int line) {
    std::size_t at = reply.find('\n');
    for (int i = 0; i < line; ++i) {
        at = reply.find('\n', at + 1);
    }
    return at;
}

constexpr int TIMESTAMP_LINE = 2;
constexpr int FIRST_DATA_LINE = 3;

std::string withSumChanged(std::string scan, int line) {
    char& sum = scan[endOfLine(scan, line) - 1];
    sum = sum == 'o' ? '0' : static_cast<char>(sum + 1);
    return scan;
}

std::string withWrongDataSum(std::string scan) {
    return withSumChanged(scan, FIRST_DATA_LINE + 1);
}

std::string withWrongTimestampSum(std::string scan) {
    return withSumChanged(scan, TIMESTAMP_LINE);
}

std::string withAValueChanged(std::string scan) {
    char& value = scan[endOfLine(scan, TIMESTAMP_LINE) + 6];
    value = value == '0' ? '1' : '0';  // the line's sum no longer fits
    return scan;
}

std::string cutInALine(std::string scan) {
    return scan.substr(0, scan.size() / 2);
}

// Cut right after a data line and followed by a stray LF: it looks complete,
// with every sum right, but readings are missing.
std::string cutAtALineEnd(std::string scan) {
    return scan.substr(0, endOfLine(scan, FIRST_DATA_LINE + 2) + 1) + "\n";
}

std::string errorStatusInstead(std::string) {
    return qrk::test::bareReply(ECHO, "50");
}

std::string garbageBefore(std::string scan) {
    return "#$%&'()*+,-.PQRST" + scan;
}

std::string garbageLinesBefore(std::string scan) {
    return "x7\nMD\n00P\n" + scan;
}

std::string malformedTimestamp(std::string scan) {
    return scan.substr(0, endOfLine(scan, TIMESTAMP_LINE - 1) + 1) +
           qrk::scip::withChecksum("0A0") + scan.substr(endOfLine(scan, TIMESTAMP_LINE));
}

const DamageCase DAMAGE_CASES[] = {
    {"wrong data sum", withWrongDataSum, "data line with a wrong sum"},
    {"wrong time-stamp sum", withWrongTimestampSum, "data line with a wrong sum"},
    {"changed value", withAValueChanged, "data line with a wrong sum"},
    {"cut short in a line", cutInALine, nullptr},
    {"cut short at a line end", cutAtALineEnd, "readings instead of 100"},
    {"error status", errorStatusInstead, "the sensor reported status 50"},
    {"malformed time stamp", malformedTimestamp, "malformed scan data"},
};

TEST_F(ScanStreamTest, ADamagedScanCostsOnlyItselfAndIsNeverReturned) {
    for (const DamageCase& c : DAMAGE_CASES) {
        qrk::test::FakeByteStream fake;
        qrk::ScipLink caseLink(fake);
        qrk::ScanStream caseStream(caseLink, smallSensor(), ECHO);
        fake.deliver(c.damage(scan(1)));
        fake.deliver(scan(2));
        ASSERT_EQ(caseStream.capture(ranges, &timestampMs).count, 100) << c.name;
        EXPECT_EQ(ranges, rangesOfScan(2)) << c.name;

        if (c.cause == nullptr) {
            continue;  // a reply cut short only shows when the next one comes
        }
        fake.deliver(c.damage(scan(3)));
        qrk::CaptureOutcome alone = caseStream.capture(ranges, &timestampMs);
        EXPECT_LT(alone.count, 0) << c.name;
        EXPECT_TRUE(ranges.empty()) << c.name;
        EXPECT_NE(alone.detail.find(c.cause), std::string::npos) << c.name << ": " << alone.detail;
    }
}

TEST_F(ScanStreamTest, NoiseBeforeAnEchoIsSkipped) {
    for (auto addNoise : {garbageBefore, garbageLinesBefore}) {
        sensor.deliver(addNoise(scan(6)));
        ASSERT_EQ(stream.capture(ranges, &timestampMs).count, 100);
        EXPECT_EQ(ranges, rangesOfScan(6));
    }
}

TEST_F(ScanStreamTest, ACutShortReplyFollowedByTheNextInOneBlockLosesOnlyItself) {
    sensor.deliver(cutInALine(scan(1)) + scan(2));
    ASSERT_EQ(stream.capture(ranges, &timestampMs).count, 100);
    EXPECT_EQ(ranges, rangesOfScan(2));
}

TEST_F(ScanStreamTest, SilenceFailsAfterTheTimeoutWithAText) {
    auto start = std::chrono::steady_clock::now();
    qrk::CaptureOutcome outcome = stream.capture(ranges, &timestampMs);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(outcome.count, 0);
    EXPECT_EQ(outcome.failure, qrk::Failure::NoScan);
    EXPECT_EQ(outcome.detail, "200 ms (the sensor stopped sending)");
    EXPECT_GE(waited, stream.noScanTimeout());
    EXPECT_LT(waited, 2s);
}

TEST_F(ScanStreamTest, AHangUpHandsOutWhatCameBeforeThenFailsPaced) {
    sensor.deliver(scan(1));
    sensor.hangUp();
    ASSERT_EQ(stream.capture(ranges, &timestampMs).count, 100);
    EXPECT_EQ(ranges, rangesOfScan(1));

    constexpr int CALLS = 8;
    auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < CALLS; ++call) {
        qrk::CaptureOutcome outcome = stream.capture(ranges, &timestampMs);
        EXPECT_LT(outcome.count, 0);
        EXPECT_EQ(outcome.failure, qrk::Failure::LinkLost);
    }
    // One scan period (25 ms) at least between failures, so a caller that
    // retries at once does not spin.
    EXPECT_GE(std::chrono::steady_clock::now() - start, CALLS * 25ms);
}

TEST_F(ScanStreamTest, TimeStampsKeepCountingPastTheSensorClockWrap) {
    constexpr long WRAP = qrk::scip::TIMESTAMP_MODULO_MS;
    const long sent[] = {WRAP - 30, WRAP - 5, 20, 45};
    const long expected[] = {WRAP - 30, WRAP - 5, WRAP + 20, WRAP + 45};
    for (int i = 0; i < 4; ++i) {
        sensor.deliver(scanReply(ECHO, sent[i], rangesOfScan(i)));
        ASSERT_EQ(stream.capture(ranges, &timestampMs).count, 100);
        EXPECT_EQ(timestampMs, expected[i]);
    }
}

TEST_F(ScanStreamTest, AFloodWithoutReplyEndsStaysBoundedAndTheNextScanCounts) {
    const std::string noise(16 * 1024, 'x');
    for (int chunk = 0; chunk < 64; ++chunk) {  // 1 MiB without an empty line
        sensor.deliver(noise);
    }
    sensor.deliver("\n" + scan(9));
    ASSERT_EQ(stream.capture(ranges, &timestampMs).count, 100);
    EXPECT_EQ(ranges, rangesOfScan(9));
    EXPECT_LE(link.pendingBytes(), qrk::ScipLink::MAX_PENDING_BYTES);
    EXPECT_GT(link.droppedBytes(), 0u);
}

TEST_F(ScanStreamTest, ErrorCodesBelowTheMinimumPassThroughUnchanged) {
    std::vector<long> withCodes = rangesOfScan(0);
    withCodes[0] = 0;
    withCodes[1] = 1;
    withCodes[2] = 19;
    sensor.deliver(scanReply(ECHO, 0, withCodes));
    ASSERT_EQ(stream.capture(ranges, nullptr).count, 100);
    EXPECT_EQ(ranges, withCodes);
}

}  // namespace
