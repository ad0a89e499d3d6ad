// SPDX-License-Identifier: Apache-2.0
// The figures of urg-info --watch: each window counts what the library's link
// health says since the window before, the whole watch since the start; the
// latency's mean, maximum and spread, and the clock as of the newest scan.

#include "WatchTally.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qrk::info::WatchClock;
using qrk::info::WatchFigures;
using qrk::info::WatchTally;

const WatchClock::time_point START = WatchClock::time_point(1000s);

qrk::LinkHealth health(std::uint64_t bytes, std::uint64_t scans, std::uint64_t lost,
                       std::uint64_t damaged, const char* lastDamage = "") {
    qrk::LinkHealth link;
    link.bytes = bytes;
    link.scans = scans;
    link.lostScans = lost;
    link.damagedReplies = damaged;
    link.lastDamage = lastDamage;
    link.scanInterval = 25ms;
    link.clockDriftPpm = -12.5;
    return link;
}

// A scan that began at `sensorMs` on the sensor's clock, `measuredAt` after
// START on the host's as estimated, and arrived `latency` after that.
qrk::Scan scan(long sensorMs, WatchClock::duration measuredAt, std::chrono::microseconds latency,
               std::chrono::nanoseconds error = 500us) {
    qrk::Scan scan;
    scan.sensorTime = qrk::SensorClock::time_point(std::chrono::milliseconds(sensorMs));
    scan.measuredAtSteady = START + measuredAt;
    scan.arrivalSteady = scan.measuredAtSteady + latency;
    scan.measuredAtError = error;
    return scan;
}

TEST(WatchTally, EachWindowCountsWhatCameSinceTheOneBefore) {
    WatchTally tally(START);
    const WatchFigures first =
        tally.closeWindow(health(1000, 10, 1, 2, "a reply cut short"), START + 1s);
    EXPECT_EQ(first.span, 1s);
    EXPECT_EQ(first.endsAt, 1s);
    EXPECT_EQ(first.scans, 10u);
    EXPECT_EQ(first.lostScans, 1u);
    EXPECT_EQ(first.damagedReplies, 2u);
    EXPECT_EQ(first.lastDamage, "a reply cut short");
    EXPECT_EQ(first.bytes, 1000u);
    EXPECT_DOUBLE_EQ(first.scansPerSecond(), 10);
    EXPECT_DOUBLE_EQ(first.streamScansPerSecond(), 40);
    EXPECT_FALSE(first.well());

    // Nothing damaged in this one: the cause of the last, before, is not its own.
    const WatchFigures second =
        tally.closeWindow(health(1500, 15, 1, 2, "a reply cut short"), START + 1500ms);
    EXPECT_EQ(second.span, 500ms);
    EXPECT_EQ(second.endsAt, 1500ms);
    EXPECT_EQ(second.scans, 5u);
    EXPECT_EQ(second.lostScans, 0u);
    EXPECT_EQ(second.damagedReplies, 0u);
    EXPECT_EQ(second.lastDamage, "");
    EXPECT_DOUBLE_EQ(second.scansPerSecond(), 10);
    EXPECT_DOUBLE_EQ(second.bytesPerSecond(), 1000);
    EXPECT_TRUE(second.well());

    const WatchFigures total =
        tally.total(health(1500, 15, 1, 2, "a reply cut short"), START + 1500ms);
    EXPECT_EQ(total.span, 1500ms);
    EXPECT_EQ(total.scans, 15u);
    EXPECT_EQ(total.damagedReplies, 2u);
    EXPECT_EQ(total.lastDamage, "a reply cut short");
    EXPECT_FALSE(total.well());
}

TEST(WatchTally, LatencyIsTheMeanTheMostAndTheSpreadOfTheScansHandedOut) {
    WatchTally tally(START);
    for (long latencyUs : {25000, 26000, 27000, 30000}) {
        tally.addScan(scan(0, 0s, std::chrono::microseconds(latencyUs)));
    }
    const WatchFigures first = tally.closeWindow(health(0, 4, 0, 0), START + 1s);
    ASSERT_TRUE(first.latency);
    EXPECT_DOUBLE_EQ(first.latency->meanMs, 27);
    EXPECT_DOUBLE_EQ(first.latency->maxMs, 30);
    EXPECT_NEAR(first.latency->jitterMs, 1.870829, 1e-6);  // sqrt(14 / 4)

    tally.addScan(scan(0, 0s, 20ms));
    const WatchFigures second = tally.closeWindow(health(0, 5, 0, 0), START + 2s);
    ASSERT_TRUE(second.latency);
    EXPECT_DOUBLE_EQ(second.latency->meanMs, 20);
    EXPECT_DOUBLE_EQ(second.latency->maxMs, 20);
    EXPECT_DOUBLE_EQ(second.latency->jitterMs, 0);

    const WatchFigures total = tally.total(health(0, 5, 0, 0), START + 2s);
    ASSERT_TRUE(total.latency);
    EXPECT_NEAR(total.latency->meanMs, 25.6, 1e-9);
    EXPECT_DOUBLE_EQ(total.latency->maxMs, 30);
    EXPECT_NEAR(total.latency->jitterMs, 3.261901, 1e-6);  // sqrt(53.2 / 5)

    const WatchFigures empty = tally.closeWindow(health(0, 5, 0, 0), START + 3s);
    EXPECT_FALSE(empty.latency);
    EXPECT_FALSE(empty.clock);
}

TEST(WatchTally, TheClockIsTheNewestScansEstimate) {
    WatchTally tally(START);
    tally.addScan(scan(4000, 3s, 25ms, 900us));
    tally.addScan(scan(4025, 3025ms, 25ms, 400us));
    WatchFigures figures = tally.closeWindow(health(0, 2, 0, 0), START + 1s);
    ASSERT_TRUE(figures.clock);
    // Sensor time 4025 ms is host time START + 3025 ms: the clock read 0 at START - 1 s.
    EXPECT_EQ(figures.clock->offset, START.time_since_epoch() - 1s);
    EXPECT_EQ(figures.clock->errorBound, std::chrono::nanoseconds(400us));
    EXPECT_DOUBLE_EQ(figures.clock->driftPpm, -12.5);

    tally.addScan(scan(4050, 3050ms, 25ms, std::chrono::nanoseconds::max()));
    figures = tally.closeWindow(health(0, 3, 0, 0), START + 2s);
    ASSERT_TRUE(figures.clock);
    EXPECT_FALSE(figures.clock->errorBound) << "the library did not know it";
}

}  // namespace
