// SPDX-License-Identifier: Apache-2.0
#include "ScanStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "FakeByteStream.h"
#include "FakeSensorReplies.h"
#include "StreamRequest.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;
using qrk::test::scanReply;

const std::string ECHO = "MD0000009901000";
constexpr int STEPS = 100;
constexpr auto SCAN_PERIOD = 25ms;
constexpr auto NO_SCAN_TIMEOUT = 200ms;  // four periods would be shorter than the floor
constexpr auto DEAD_LINK_PACE = 150ms;   // failures after a hang-up, whatever the period

// A small sensor: steps 0..99, 2400 rpm (25 ms a scan).
qrk::Geometry smallSensor() {
    qrk::Geometry geometry;
    geometry.minDistanceMm = 20;
    geometry.maxDistanceMm = 30000;
    geometry.stepsPerTurn = 400;
    geometry.firstStep = 0;
    geometry.lastStep = STEPS - 1;
    geometry.frontStep = 50;
    geometry.motorRpm = 2400;
    return geometry;
}

// Ranges that differ from scan to scan and use all three characters.
std::vector<long> rangesOfScan(long scan) {
    std::vector<long> ranges;
    for (long step = 0; step < STEPS; ++step) {
        ranges.push_back(1 + (scan * 7919 + step * 104729) % 200000);
    }
    return ranges;
}

// The stream ECHO asks for, its interval left to the sensor's period.
const qrk::StreamDescription STREAM =
    qrk::describeStream(qrk::scip::parseScanCommand(ECHO).value(), {});

std::string scan(long number) {
    return scanReply(ECHO, number * SCAN_PERIOD.count(), rangesOfScan(number));
}

// The fake line and clock are read within each call.
constexpr qrk::ScanStream::Reading IN_CALLS = qrk::ScanStream::Reading::InCalls;

class ScanStream : public testing::Test {
  protected:
    qrk::test::FakeClock clock;
    qrk::test::FakeByteStream sensor{clock};
    qrk::ScipLink link{sensor, clock};
    qrk::ScanStream stream{link, sensor, smallSensor(), STREAM, {}, IN_CALLS};

    // The ranges of the scan captured now, or a failure naming its detail.
    std::vector<long> capturedRanges() {
        qrk::Result<qrk::Scan> captured = stream.capture();
        EXPECT_TRUE(captured.ok()) << captured.detail();
        return captured.ok() ? captured->rangesMm : std::vector<long>();
    }
};

TEST_F(ScanStream, AssemblesAScanArrivingInPieces) {
    sensor.deliverInPieces(scan(3), 7);
    qrk::Result<qrk::Scan> captured = stream.capture();
    ASSERT_TRUE(captured.ok()) << captured.detail();
    EXPECT_EQ(captured->rangesMm, rangesOfScan(3));
    EXPECT_EQ(captured->sensorTime.time_since_epoch().count(), 75);
}

TEST_F(ScanStream, ReturnsTheNewestWaitingScanAndNeverOneTwice) {
    sensor.deliver(scan(1));
    sensor.deliver(scan(2) + scan(3).substr(0, 100));
    sensor.deliver(scan(3).substr(100) + scan(4));
    EXPECT_EQ(capturedRanges(), rangesOfScan(4));

    qrk::Result<qrk::Scan> again = stream.capture();
    EXPECT_EQ(again.failure(), qrk::Failure::NoScan);
    EXPECT_FALSE(again.ok());

    sensor.deliver(scan(5));
    qrk::Result<qrk::Scan> next = stream.capture();
    ASSERT_TRUE(next.ok()) << next.detail();
    EXPECT_EQ(next->sensorTime.time_since_epoch().count(), 125);
}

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

std::string withSumChanged(std::string reply, int line) {
    char& sum = reply[endOfLine(reply, line) - 1];
    sum = sum == 'o' ? '0' : static_cast<char>(sum + 1);
    return reply;
}

std::string withWrongDataSum(std::string reply) {
    return withSumChanged(reply, FIRST_DATA_LINE + 1);
}

std::string withWrongTimestampSum(std::string reply) {
    return withSumChanged(reply, TIMESTAMP_LINE);
}

std::string withAValueChanged(std::string reply) {
    char& value = reply[endOfLine(reply, TIMESTAMP_LINE) + 6];
    value = value == '0' ? '1' : '0';  // the line's sum no longer fits
    return reply;
}

std::string cutInALine(std::string reply) {
    return reply.substr(0, reply.size() / 2);
}

// Cut right after a data line and followed by a stray LF: it looks complete,
// with every sum right, but readings are missing.
std::string cutAtALineEnd(std::string reply) {
    return reply.substr(0, endOfLine(reply, FIRST_DATA_LINE + 2) + 1) + "\n";
}

std::string errorStatusInstead(std::string) {
    return qrk::test::bareReply(ECHO, "50");
}

std::string malformedTimestamp(std::string reply) {
    return reply.substr(0, endOfLine(reply, TIMESTAMP_LINE - 1) + 1) +
           qrk::scip::withChecksum("0A0") + reply.substr(endOfLine(reply, TIMESTAMP_LINE));
}

// Damage done to scan 1, which is followed by a good scan 2.
struct DamageCase {
    const char* name;
    std::string (*damage)(std::string reply);
    const char* cause;  // in the failure text when the damaged scan comes alone
};

const DamageCase DAMAGE_CASES[] = {
    {"WrongDataSum", withWrongDataSum, "data line with a wrong sum"},
    {"WrongTimestampSum", withWrongTimestampSum, "data line with a wrong sum"},
    {"ChangedValue", withAValueChanged, "data line with a wrong sum"},
    {"CutShortInALine", cutInALine, nullptr},
    {"CutShortAtALineEnd", cutAtALineEnd, "64 readings instead of 100"},
    {"ErrorStatus", errorStatusInstead, "the sensor reported status 50"},
    {"MalformedTimestamp", malformedTimestamp, "malformed scan data"},
};

class ScanStreamDamage : public ScanStream, public testing::WithParamInterface<DamageCase> {};

TEST_P(ScanStreamDamage, CostsOnlyTheDamagedScanWhichIsNeverReturned) {
    const DamageCase& c = GetParam();
    sensor.deliver(c.damage(scan(1)));
    sensor.deliver(scan(2));
    EXPECT_EQ(capturedRanges(), rangesOfScan(2));

    if (c.cause == nullptr) {
        return;  // a reply cut short only shows when the next one comes
    }
    sensor.deliver(c.damage(scan(3)));
    qrk::Result<qrk::Scan> alone = stream.capture();
    EXPECT_EQ(alone.failure(), qrk::Failure::NoScan);
    EXPECT_FALSE(alone.ok());
    EXPECT_EQ(alone.detail(), "200 ms (1 dropped, the last for: " + std::string(c.cause) + ")")
        << alone.detail();
}

INSTANTIATE_TEST_SUITE_P(Damage, ScanStreamDamage, testing::ValuesIn(DAMAGE_CASES),
                         qrk::test::CaseName());

struct NoiseCase {
    const char* name;
    const char* noise;
};

const NoiseCase NOISE_CASES[] = {
    {"Bytes", "#$%&'()*+,-.PQRST"},
    {"Lines", "x7\nMD\n00P\n"},
};

class ScanStreamNoise : public ScanStream, public testing::WithParamInterface<NoiseCase> {};

TEST_P(ScanStreamNoise, BeforeAnEchoIsSkipped) {
    sensor.deliver(GetParam().noise + scan(6));
    EXPECT_EQ(capturedRanges(), rangesOfScan(6));
}

INSTANTIATE_TEST_SUITE_P(Noise, ScanStreamNoise, testing::ValuesIn(NOISE_CASES),
                         qrk::test::CaseName());

TEST_F(ScanStream, ACutShortReplyFollowedByTheNextInOneBlockLosesOnlyItself) {
    sensor.deliver(cutInALine(scan(1)) + scan(2));
    EXPECT_EQ(capturedRanges(), rangesOfScan(2));
}

constexpr long CLOCK_RANGE_MS = 1L << 24;  // the sensor's 24-bit millisecond clock
constexpr long HALF_RANGE_MS = CLOCK_RANGE_MS / 2;

// The time stamps of scans sent in turn, and the stamps capture() hands out.
struct TimestampCase {
    const char* name;
    std::vector<long> sentMs;
    std::vector<long> capturedMs;
};

const TimestampCase TIMESTAMP_CASES[] = {
    {"Increasing", {0, 25, 50, 1000000}, {0, 25, 50, 1000000}},
    {"Wrap",
     {0xFFFFE0, 0xFFFFF0, 0x000010, 0x000020},
     {0xFFFFE0, 0xFFFFF0, CLOCK_RANGE_MS + 0x10, CLOCK_RANGE_MS + 0x20}},
    {"TwoWraps",
     {CLOCK_RANGE_MS - 10, 5, HALF_RANGE_MS, CLOCK_RANGE_MS - 5, 10},
     {CLOCK_RANGE_MS - 10, CLOCK_RANGE_MS + 5, CLOCK_RANGE_MS + HALF_RANGE_MS,
      2 * CLOCK_RANGE_MS - 5, 2 * CLOCK_RANGE_MS + 10}},
    // A sensor reset: the clock restarts, and so do the stamps, not 4.66 h on.
    {"Reset", {5000000, 5000025, 100, 125}, {5000000, 5000025, 100, 125}},
    {"ResetAfterAWrap",
     {CLOCK_RANGE_MS - 10, 15, 5000000, 100},
     {CLOCK_RANGE_MS - 10, CLOCK_RANGE_MS + 15, CLOCK_RANGE_MS + 5000000, CLOCK_RANGE_MS + 100}},
    // Any step back that is no wrap is a restart, however small.
    {"SmallStepBack", {5000000, 4999990, 5000015}, {5000000, 4999990, 5000015}},
    {"StepBackOfHalfTheRange", {HALF_RANGE_MS + 100, 100}, {HALF_RANGE_MS + 100, 100}},
    {"StepBackOfMoreThanHalf",
     {HALF_RANGE_MS + 101, 100},
     {HALF_RANGE_MS + 101, CLOCK_RANGE_MS + 100}},
};

class ScanStreamTimestamps : public ScanStream,
                             public testing::WithParamInterface<TimestampCase> {};

TEST_P(ScanStreamTimestamps, CountWrapsAndRestartWithTheSensorClock) {
    const TimestampCase& c = GetParam();
    ASSERT_EQ(c.sentMs.size(), c.capturedMs.size());
    for (std::size_t i = 0; i < c.sentMs.size(); ++i) {
        if (i > 0) {
            // As much host time as the sensor's clock ran, had it not restarted.
            clock.advance(std::chrono::milliseconds(
                (c.sentMs[i] - c.sentMs[i - 1] + CLOCK_RANGE_MS) % CLOCK_RANGE_MS));
        }
        sensor.deliver(scanReply(ECHO, c.sentMs[i], rangesOfScan(static_cast<long>(i))));
        qrk::Result<qrk::Scan> captured = stream.capture();
        ASSERT_TRUE(captured.ok()) << captured.detail();
        EXPECT_EQ(captured->sensorTime.time_since_epoch().count(), c.capturedMs[i]) << "scan " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ScanStreamTimestamps, testing::ValuesIn(TIMESTAMP_CASES),
                         qrk::test::CaseName());

// A stamp that jumps ahead and back within moments counts no wrap: the host's
// time allows none.
TEST_F(ScanStream, AStampThatJumpsAheadAndBackCountsNoWrap) {
    sensor.deliver(scanReply(ECHO, 100, rangesOfScan(0)));
    ASSERT_EQ(capturedRanges(), rangesOfScan(0));
    sensor.deliver(scanReply(ECHO, 9000000, rangesOfScan(1)) +
                   scanReply(ECHO, 200, rangesOfScan(2)));
    qrk::Result<qrk::Scan> captured = stream.capture();
    ASSERT_TRUE(captured.ok()) << captured.detail();
    EXPECT_EQ(captured->rangesMm, rangesOfScan(2));
    EXPECT_EQ(captured->sensorTime.time_since_epoch().count(), 200);
}

TEST_F(ScanStream, AFloodWithoutReplyEndsStaysBoundedAndTheNextScanCounts) {
    const std::string noise(16 * 1024, 'x');
    for (int chunk = 0; chunk < 64; ++chunk) {  // 1 MiB without an empty line
        sensor.deliver(noise);
    }
    sensor.deliver("\n" + scan(9));
    EXPECT_EQ(capturedRanges(), rangesOfScan(9));
    EXPECT_LE(link.pendingBytes(), qrk::ScipLink::MAX_PENDING_BYTES);
}

TEST_F(ScanStream, ErrorCodesBelowTheMinimumPassThroughUnchanged) {
    std::vector<long> withCodes = rangesOfScan(0);
    withCodes[0] = 0;
    withCodes[1] = 1;
    withCodes[2] = 19;
    sensor.deliver(scanReply(ECHO, 0, withCodes));
    EXPECT_EQ(capturedRanges(), withCodes);
}

TEST_F(ScanStream, GivesUpAfterFourScanPeriodsButNeverSoonerThan200Ms) {
    EXPECT_EQ(stream.noScanTimeout(), NO_SCAN_TIMEOUT);
    qrk::Geometry slow = smallSensor();
    slow.motorRpm = 100;  // 600 ms a scan
    EXPECT_EQ(qrk::ScanStream(link, sensor, slow, STREAM, {}, IN_CALLS).noScanTimeout(), 2400ms);
}

// On a slow line the stream sends a scan every reply interval: 1.11 s, the
// time an A240 scan takes at 19200 bit/s, against a period of 25 ms here.
TEST_F(ScanStream, OnASlowLineGivesUpAfterFourReplyIntervals) {
    qrk::StreamPace pace;
    pace.replyInterval = 1113021us;
    qrk::ScanStream slowLine(link, sensor, smallSensor(), STREAM, pace, IN_CALLS);
    EXPECT_EQ(slowLine.noScanTimeout(), 4453ms);
    sensor.deliverAfter(4400ms, scan(1));
    qrk::Result<qrk::Scan> captured = slowLine.capture();
    ASSERT_TRUE(captured.ok()) << captured.detail();
    EXPECT_EQ(captured->rangesMm, rangesOfScan(1));
}

// How a capture ends when no good scan comes, and exactly when.
struct EndCase {
    const char* name;
    void (*script)(qrk::test::FakeByteStream& sensor);
    qrk::Failure failure;
    const char* detail;
    qrk::Clock::Duration after;  // since the call began
};

const EndCase END_CASES[] = {
    {"Silence", [](qrk::test::FakeByteStream&) {}, qrk::Failure::NoScan,
     "200 ms (the sensor stopped sending)", NO_SCAN_TIMEOUT},
    // A hang-up is known at once; the failure is still paced.
    {"HangUp", [](qrk::test::FakeByteStream& sensor) { sensor.hangUp(); }, qrk::Failure::LinkLost,
     "", DEAD_LINK_PACE},
    {"HangUpAfterPartOfAScan",
     [](qrk::test::FakeByteStream& sensor) {
         sensor.deliverAfter(40ms, scan(1).substr(0, 100));
         sensor.hangUp();
     },
     qrk::Failure::LinkLost, "", DEAD_LINK_PACE},
    {"HangUpAfterTheDeadLinkPace",
     [](qrk::test::FakeByteStream& sensor) {
         sensor.deliverAfter(DEAD_LINK_PACE + 10ms, scan(1).substr(0, 100));
         sensor.hangUp();
     },
     qrk::Failure::LinkLost, "", DEAD_LINK_PACE + 10ms},
    {"ScanOneMicrosecondLate",
     [](qrk::test::FakeByteStream& sensor) { sensor.deliverAfter(NO_SCAN_TIMEOUT + 1us, scan(1)); },
     qrk::Failure::NoScan, "200 ms (the sensor stopped sending)", NO_SCAN_TIMEOUT},
    {"DamagedScansOnly",
     [](qrk::test::FakeByteStream& sensor) {
         sensor.deliverAfter(30ms, withWrongDataSum(scan(1)));
         sensor.deliverAfter(30ms, errorStatusInstead(scan(2)));
     },
     qrk::Failure::NoScan, "200 ms (2 dropped, the last for: the sensor reported status 50)",
     NO_SCAN_TIMEOUT},
    // Bytes that keep coming without a scan: noise, or a line at another rate.
    {"NoiseWithoutAReplyEnd",
     [](qrk::test::FakeByteStream& sensor) {
         sensor.deliverAfter(10ms, std::string(qrk::ScipLink::MAX_PENDING_BYTES + 1, 'x'));
     },
     qrk::Failure::NoValidScan, "200 ms", NO_SCAN_TIMEOUT},
    {"NoiseInShortPieces",
     [](qrk::test::FakeByteStream& sensor) {
         for (int piece = 0; piece < 19; ++piece) {
             sensor.deliverAfter(10ms, "\x93\xf1\x0c\n\n#");
         }
     },
     qrk::Failure::NoValidScan, "200 ms", NO_SCAN_TIMEOUT},
};

class ScanStreamEnd : public ScanStream, public testing::WithParamInterface<EndCase> {};

TEST_P(ScanStreamEnd, FailsWithItsCauseAtItsMoment) {
    const EndCase& c = GetParam();
    c.script(sensor);
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::Scan> captured = stream.capture();
    EXPECT_EQ(clock.now() - start, c.after);
    EXPECT_EQ(captured.failure(), c.failure);
    EXPECT_EQ(captured.detail(), c.detail);
    EXPECT_FALSE(captured.ok());
}

INSTANTIATE_TEST_SUITE_P(Ends, ScanStreamEnd, testing::ValuesIn(END_CASES), qrk::test::CaseName());

TEST_F(ScanStream, AScanArrivingAtTheLastInstantIsTaken) {
    sensor.deliverAfter(NO_SCAN_TIMEOUT, scan(1));
    const qrk::Clock::TimePoint start = clock.now();
    EXPECT_EQ(capturedRanges(), rangesOfScan(1));
    EXPECT_EQ(clock.now() - start, NO_SCAN_TIMEOUT);
}

struct PaceCase {
    const char* name;
    int motorRpm;
};

// Faster, as fast as and slower than the dead link's pace.
const PaceCase PACE_CASES[] = {
    {"ScanEvery25Ms", 2400},
    {"ScanEvery150Ms", 400},
    {"ScanEvery600Ms", 100},
};

class ScanStreamDeadLink : public ScanStream, public testing::WithParamInterface<PaceCase> {};

TEST_P(ScanStreamDeadLink, HandsOutWhatCameBeforeThenFailsEveryCall150MsApart) {
    qrk::Geometry geometry = smallSensor();
    geometry.motorRpm = GetParam().motorRpm;
    qrk::ScanStream paced(link, sensor, geometry, STREAM, {}, IN_CALLS);
    sensor.deliver(scan(1));
    sensor.hangUp();
    qrk::Result<qrk::Scan> before = paced.capture();
    ASSERT_TRUE(before.ok()) << before.detail();
    EXPECT_EQ(before->rangesMm, rangesOfScan(1));

    // Nothing can come any more: a caller that retries at once waits the
    // dead link's pace each time, neither a scan period nor the give-up time.
    for (int call = 0; call < 3; ++call) {
        const qrk::Clock::TimePoint start = clock.now();
        EXPECT_EQ(paced.capture().failure(), qrk::Failure::LinkLost);
        EXPECT_EQ(clock.now() - start, DEAD_LINK_PACE);
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, ScanStreamDeadLink, testing::ValuesIn(PACE_CASES),
                         qrk::test::CaseName());

}  // namespace

namespace {

// How the stream is read and taken, for the tests that hold on either path.
struct TakingCase {
    const char* name;
    qrk::ScanStream::Reading reading;
    bool newest;
};

const TakingCase TAKING_CASES[] = {
    {"OwnThreadNext", qrk::ScanStream::Reading::OwnThread, false},
    {"OwnThreadNewest", qrk::ScanStream::Reading::OwnThread, true},
    {"InCallsNext", IN_CALLS, false},
    {"InCallsNewest", IN_CALLS, true},
};

class ScanStreamPassOver : public ScanStream, public testing::WithParamInterface<TakingCase> {
  protected:
    // Scans stamped from `firstMs` on, a scan period apart, all there at once.
    void deliverScans(long count, long firstMs) {
        std::string bytes;
        for (long i = 0; i < count; ++i) {
            bytes += scanReply(ECHO, firstMs + i * SCAN_PERIOD.count(), rangesOfScan(i));
        }
        sensor.deliver(bytes);
    }
    qrk::Result<qrk::Done> take(qrk::ScanStream& from, qrk::Scan& into) {
        if (GetParam().reading == qrk::ScanStream::Reading::OwnThread) {
            sensor.waitForReader();
        }
        return GetParam().newest ? from.newest(into) : from.next(into);
    }
};

}  // namespace

// What the queue dropped for room, or a take of the newest skipped, counts in
// the scan handed out next: at the first take, where no earlier scan is
// there to measure a gap from, and after the sensor's clock restarted, where
// the gap says nothing.
TEST_P(ScanStreamPassOver, CountsAtTheFirstTakeAndAfterARestart) {
    const TakingCase& c = GetParam();
    qrk::ScanStream taking(link, sensor, smallSensor(), STREAM, {}, c.reading);
    const long full = static_cast<long>(qrk::ScanQueue::CAPACITY_SCANS);
    // For next(): three more than the queue holds; for the newest: a few.
    const long sent = c.newest ? 5 : full + 3;
    const long passedOver = c.newest ? sent - 1 : sent - full;

    deliverScans(sent, 1000);
    qrk::Scan scan;
    ASSERT_TRUE(take(taking, scan).ok());
    EXPECT_EQ(scan.lostBefore, passedOver) << "at the first take";
    while (taking.newestWithin(scan, qrk::Clock::Duration::zero()).ok() &&
           taking.progress().health.scans < static_cast<std::uint64_t>(sent)) {
    }

    deliverScans(sent, 100);  // the clock restarted
    ASSERT_TRUE(take(taking, scan).ok());
    EXPECT_EQ(
        scan.sensorTime.time_since_epoch().count(),
        c.newest ? 100 + (sent - 1) * SCAN_PERIOD.count() : 100 + passedOver * SCAN_PERIOD.count());
    EXPECT_EQ(scan.lostBefore, passedOver) << "after the restart";
    EXPECT_EQ(taking.progress().health.lostScans, 0u) << "the line lost none";
}

INSTANTIATE_TEST_SUITE_P(Takes, ScanStreamPassOver, testing::ValuesIn(TAKING_CASES),
                         qrk::test::CaseName());

// Across the sensor clock's wrap the time line goes on: the sensor time counts
// the wrap, and the host-time estimate neither jumps nor starts learning
// again (its bound stays as settled as before the wrap).
namespace {

const TakingCase READING_CASES[] = {
    {"OwnThread", qrk::ScanStream::Reading::OwnThread, false},
    {"InCalls", IN_CALLS, false},
};

class ScanStreamWrap : public ScanStream, public testing::WithParamInterface<TakingCase> {};

}  // namespace

TEST_P(ScanStreamWrap, TheClocksWrapIsNoRestartOfTheEstimate) {
    qrk::ScanStream taking(link, sensor, smallSensor(), STREAM, {}, GetParam().reading);
    constexpr long SCANS = 400;  // 10 s, the wrap 8 s in
    const long firstMs = CLOCK_RANGE_MS - 8000;
    for (long i = 0; i < SCANS; ++i) {
        sensor.deliverAfter(
            (i + 1) * SCAN_PERIOD,
            scanReply(ECHO, (firstMs + i * SCAN_PERIOD.count()) % CLOCK_RANGE_MS, rangesOfScan(i)));
    }
    qrk::Scan scan;
    std::optional<qrk::Scan> before;
    std::chrono::nanoseconds settledError{0};
    for (long i = 0; i < SCANS; ++i) {
        ASSERT_TRUE(taking.next(scan).ok()) << "scan " << i;
        EXPECT_EQ(scan.sensorTime.time_since_epoch().count(), firstMs + i * SCAN_PERIOD.count());
        EXPECT_EQ(scan.lostBefore, 0);
        if (before) {
            EXPECT_EQ(scan.measuredAtSteady - before->measuredAtSteady, SCAN_PERIOD)
                << "scan " << i;
        }
        const long sinceStartMs = i * SCAN_PERIOD.count();
        if (sinceStartMs == 7000) {
            settledError = scan.measuredAtError;
        }
        if (sinceStartMs > 7000) {
            EXPECT_LE(scan.measuredAtError, settledError) << "scan " << i;
        }
        before = scan;
    }
    EXPECT_GT(settledError, std::chrono::nanoseconds::zero());
}

INSTANTIATE_TEST_SUITE_P(Readings, ScanStreamWrap, testing::ValuesIn(READING_CASES),
                         qrk::test::CaseName());
