// SPDX-License-Identifier: Apache-2.0
// The queue between the reading thread and the caller: scans pass through it
// whole, and the scans it drops for room or that a take of the newest skips
// are counted in the next scan handed out, the first one too.

#include "ScanQueue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "CaseName.h"
#include "FakeClock.h"

namespace {

using qrk::test::operator<<;

// A scan as the reader queues it: its line's losses before it, and a mark.
qrk::Scan received(long mark, long lineLost = 0) {
    qrk::Scan scan;
    scan.rangesMm = {mark};
    scan.lostBefore = lineLost;
    return scan;
}

struct PassOverCase {
    const char* name;
    long pushed;                 // scans queued before the take, marked 0, 1, ...
    std::vector<long> lineLost;  // the line's losses before each (0 past the end)
    bool newest;                 // latest() rather than next()
    long takenMark;              // which scan comes out
    long lostBefore;             // and what it says
};

constexpr long FULL = static_cast<long>(qrk::ScanQueue::CAPACITY_SCANS);

const PassOverCase PASS_OVER_CASES[] = {
    {"OldestOfAFew", 3, {}, false, 0, 0},
    {"OldestKeepsItsLinesLoss", 3, {2}, false, 0, 2},
    // The first take after the queue overflowed: the oldest it kept says
    // how many went, and what the line lost before those.
    {"OldestAfterAnOverflow", FULL + 5, {0, 1, 0, 0, 0, 3}, false, 5, 5 + 1 + 3},
    {"NewestOfAFew", 4, {}, true, 3, 3},
    {"NewestCountsTheLinesLossesItSkips", 4, {0, 2, 0, 1}, true, 3, 3 + 2 + 1},
    {"NewestAfterAnOverflow", FULL + 2, {}, true, FULL + 1, FULL + 1},
};

class ScanQueuePassOver : public testing::TestWithParam<PassOverCase> {};

TEST_P(ScanQueuePassOver, CountsEveryScanTheCallerNeverGot) {
    const PassOverCase& c = GetParam();
    qrk::test::FakeClock clock;
    qrk::ScanQueue queue(clock);
    for (long mark = 0; mark < c.pushed; ++mark) {
        const auto at = static_cast<std::size_t>(mark);
        qrk::Scan scan = received(mark, at < c.lineLost.size() ? c.lineLost[at] : 0);
        queue.push(scan, 0);
    }
    qrk::Scan taken;
    ASSERT_TRUE(c.newest ? queue.takeNewest(taken) : queue.takeOldest(taken));
    EXPECT_EQ(taken.rangesMm, std::vector<long>{c.takenMark});
    EXPECT_EQ(taken.lostBefore, c.lostBefore);
    EXPECT_EQ(queue.progress().health.droppedForRoom,
              static_cast<std::uint64_t>(std::max(c.pushed - FULL, 0L)));
}

INSTANTIATE_TEST_SUITE_P(Takes, ScanQueuePassOver, testing::ValuesIn(PASS_OVER_CASES),
                         qrk::test::CaseName());

// What was passed over counts once: the scan after the one that said so
// says nothing more.
TEST(ScanQueue, APassedOverScanCountsOnce) {
    qrk::test::FakeClock clock;
    qrk::ScanQueue queue(clock);
    for (long mark = 0; mark < 3; ++mark) {
        qrk::Scan scan = received(mark);
        queue.push(scan, 0);
    }
    qrk::Scan taken;
    ASSERT_TRUE(queue.takeNewest(taken));
    EXPECT_EQ(taken.lostBefore, 2);
    qrk::Scan next = received(3);
    queue.push(next, 0);
    ASSERT_TRUE(queue.takeOldest(taken));
    EXPECT_EQ(taken.lostBefore, 0);
}

// Every field of a scan comes out as it went in, those a stream of distances
// leaves empty too.
TEST(ScanQueue, AScanPassesWhole) {
    qrk::test::FakeClock clock;
    qrk::ScanQueue queue(clock);
    qrk::Scan scan;
    scan.rangesMm = {1000, 1001};
    scan.intensities = {7, 8};
    scan.echoRangesMm = {1000, 1500, 0, 1001, 0, 0};
    scan.echoIntensities = {7, 3, 0, 8, 0, 0};
    scan.echoCounts = {2, 1};
    scan.sensorTime = qrk::SensorClock::time_point(std::chrono::milliseconds(123456));
    scan.arrivalSteady = clock.now();
    scan.arrivalSystem = clock.systemNow();
    scan.measuredAt = clock.systemNow() - std::chrono::milliseconds(30);
    scan.measuredAtSteady = clock.now() - std::chrono::milliseconds(30);
    scan.measuredAtError = std::chrono::microseconds(250);
    scan.reply = "MD0000000101000\n99b\n...\n\n";
    scan.lostBefore = 4;
    const qrk::Scan sent = scan;
    queue.push(scan, 12.5);
    qrk::Scan taken;
    ASSERT_TRUE(queue.takeOldest(taken));
    EXPECT_EQ(taken.rangesMm, sent.rangesMm);
    EXPECT_EQ(taken.intensities, sent.intensities);
    EXPECT_EQ(taken.echoRangesMm, sent.echoRangesMm);
    EXPECT_EQ(taken.echoIntensities, sent.echoIntensities);
    EXPECT_EQ(taken.echoCounts, sent.echoCounts);
    EXPECT_EQ(taken.sensorTime, sent.sensorTime);
    EXPECT_EQ(taken.arrivalSteady, sent.arrivalSteady);
    EXPECT_EQ(taken.arrivalSystem, sent.arrivalSystem);
    EXPECT_EQ(taken.measuredAt, sent.measuredAt);
    EXPECT_EQ(taken.measuredAtSteady, sent.measuredAtSteady);
    EXPECT_EQ(taken.measuredAtError, sent.measuredAtError);
    EXPECT_EQ(taken.reply, sent.reply);
    EXPECT_EQ(taken.lostBefore, sent.lostBefore);
    const qrk::LinkHealth health = queue.progress().health;
    EXPECT_EQ(health.scans, 1u);
    EXPECT_EQ(health.lostScans, 4u);
    EXPECT_EQ(health.clockDriftPpm, 12.5);
}

}  // namespace
