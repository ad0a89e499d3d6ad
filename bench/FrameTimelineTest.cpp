// SPDX-License-Identifier: Apache-2.0
// The arithmetic behind frame_figures' lines, on hand-made timelines: which
// swaps count as frames, which scans as shown, and the latencies.
#include <gtest/gtest.h>

#include "FrameTimeline.h"

namespace {

using namespace std::chrono_literals;
using qrk::bench::MonotonicTime;

// Checks the frame figures against small timelines whose results can be worked out by hand. Times
// are written as millisecond offsets, which at() turns into points counted from the clock's epoch,
// so scans, swaps and window bounds share one origin. One parameterised test runs the scan and
// swap cases from a table; two plain tests cover the percentile and the mean interval.
std::vector<MonotonicTime> at(std::initializer_list<std::chrono::milliseconds> times) {
    std::vector<MonotonicTime> points;
    for (auto time : times) {
        points.emplace_back(time);
    }
    return points;
}

// The inputs of one scanFrameFigures() call, followed by the results expected from it. The table
// fills the fields by position, so their order matters.
struct TimelineCase {
    const char* name;
    std::vector<MonotonicTime> scans;
    std::vector<MonotonicTime> swaps;
    MonotonicTime windowStart;
    MonotonicTime windowEnd;
    long scanCount;
    long frames;
    long notShown;
    std::vector<std::chrono::nanoseconds> latencies;
};

// GoogleTest finds this by argument type and prints the case's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const TimelineCase& timeline, std::ostream* out) {
    *out << timeline.name;
}

class ScanFrameFiguresTest : public testing::TestWithParam<TimelineCase> {};

TEST_P(ScanFrameFiguresTest, CountsFramesShownScansAndLatencies) {
    const TimelineCase& c = GetParam();
    const qrk::bench::ScanFrameFigures figures =
        qrk::bench::scanFrameFigures(c.scans, c.swaps, c.windowStart, c.windowEnd);
    EXPECT_EQ(figures.scans, c.scanCount);
    EXPECT_EQ(figures.frames, c.frames);
    EXPECT_EQ(figures.scansNotShown, c.notShown);
    EXPECT_EQ(figures.latencies, c.latencies);
}

// In SkippedScan the scan at 25 ms meets its first swap at 53 ms, after the next scan at 50 ms, so
// it counts as not shown. That swap belongs to the scan at 50 ms and gives the 3 ms latency. The
// names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Timelines, ScanFrameFiguresTest,
    testing::Values(
        // Swaps before the window and after the scan that bounds it stay out.
        TimelineCase{"OneFramePerScan",
                     at({0ms, 25ms, 50ms, 75ms}),
                     at({2ms, 27ms, 53ms, 77ms, 80ms}),
                     MonotonicTime(20ms),
                     MonotonicTime(60ms),
                     2,
                     2,
                     0,
                     {2ms, 3ms}},
        TimelineCase{"SkippedScan",
                     at({0ms, 25ms, 50ms, 75ms}),
                     at({2ms, 53ms, 77ms}),
                     MonotonicTime(0ms),
                     MonotonicTime(60ms),
                     3,
                     2,
                     1,
                     {2ms, 3ms}},
        // A second swap for one scan counts as a frame, not as a latency.
        TimelineCase{"FrameTwice",
                     at({0ms, 25ms, 50ms}),
                     at({2ms, 4ms, 27ms, 52ms}),
                     MonotonicTime(0ms),
                     MonotonicTime(30ms),
                     2,
                     3,
                     0,
                     {2ms, 2ms}},
        // The log's last scan has no successor: it is left out, not counted unseen.
        TimelineCase{"LastScanInLog",
                     at({0ms, 25ms}),
                     at({2ms}),
                     MonotonicTime(0ms),
                     MonotonicTime(30ms),
                     1,
                     1,
                     0,
                     {2ms}},
        TimelineCase{
            "NoScans", {}, at({2ms}), MonotonicTime(0ms), MonotonicTime(30ms), 0, 0, 0, {}}),
    [](const testing::TestParamInfo<TimelineCase>& param) { return param.param.name; });

// The input is unsorted on purpose of the check: for 0.5 the rank is ceil(0.5 * 4) = 2, the second
// smallest.
TEST(FrameTimeline, PercentileIsTheNearestRank) {
    const std::vector<std::chrono::nanoseconds> latencies = {4ms, 1ms, 3ms, 2ms};
    EXPECT_EQ(qrk::bench::percentile(latencies, 0.5), 2ms);
    EXPECT_EQ(qrk::bench::percentile(latencies, 0.99), 4ms);
    EXPECT_EQ(qrk::bench::percentile(latencies, 0.0), 1ms);
    EXPECT_EQ(qrk::bench::percentile({}, 0.5), 0ms);
}

TEST(FrameTimeline, MeanIntervalOverTheWindow) {
    const std::vector<MonotonicTime> swaps = at({0ms, 10ms, 20ms, 30ms, 40ms, 100ms});
    // The window holds 10, 20, 30 and 40 ms, so the long gap up to 100 ms does not count.
    EXPECT_EQ(qrk::bench::meanInterval(swaps, MonotonicTime(5ms), MonotonicTime(45ms)), 10ms);
    // Only the time at 10 ms lies inside, and a single time has no gap to average.
    EXPECT_EQ(qrk::bench::meanInterval(swaps, MonotonicTime(5ms), MonotonicTime(15ms)), 0ms);
}

}  // namespace
