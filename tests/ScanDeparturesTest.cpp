// SPDX-License-Identifier: Apache-2.0
#include "ScanDepartures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace sim = qrk::sim;
using namespace std::chrono_literals;
using Clock = sim::ScanDepartures::Clock;
using std::chrono::microseconds;

namespace {

const Clock::time_point T0{std::chrono::hours(1)};
constexpr long SCANS = 2000;

// Asks for the delays by scan number without holding a scan: delayOf works on a const object, so
// drawing changes nothing that hold() relies on.
std::vector<microseconds> delays(const sim::ScanDepartures& departures) {
    std::vector<microseconds> drawn;
    for (long scan = 0; scan < SCANS; ++scan) {
        drawn.push_back(departures.delayOf(scan));
    }
    return drawn;
}

// The number goes into both the reply and the stamp, so a released scan shows which one it is.
sim::ScanDepartures::Scan scanNumbered(long scan) {
    return {std::to_string(scan), sim::ScanStamp{scan, T0}};
}

}  // namespace

TEST(ScanDepartures, DelaysAreUniformWithinTheJitterAndRepeatable) {
    const microseconds jitter = 40ms;
    const std::vector<microseconds> drawn = delays(sim::ScanDepartures(jitter, 7));
    EXPECT_EQ(drawn, delays(sim::ScanDepartures(jitter, 7))) << "not repeatable";
    EXPECT_NE(drawn, delays(sim::ScanDepartures(jitter, 8))) << "the seed changes nothing";
    const auto [fewest, most] = std::minmax_element(drawn.begin(), drawn.end());
    EXPECT_GE(*fewest, 0us);
    EXPECT_LE(*most, jitter);
    // Uniform: both ends reached, the mean in the middle, each tenth as full
    // as the others (2000 draws: about 200 a tenth, 4 standard deviations).
    EXPECT_LT(*fewest, 100us);
    // With the seed fixed at 7 the draws are the same in every run, so these narrow limits cannot
    // fail now and then.
    EXPECT_GT(*most, jitter - 100us);
    const microseconds sum = std::accumulate(drawn.begin(), drawn.end(), 0us);
    // The mean should be 20,000 us, give or take 1,200.
    EXPECT_NEAR(static_cast<double>(sum.count()) / SCANS, jitter.count() / 2.0,
                jitter.count() * 0.03);
    std::vector<int> tenths(10, 0);
    for (microseconds delay : drawn) {
        // A delay equal to the jitter gives 10, one past the last tenth, so it is counted in tenth
        // 9.
        ++tenths[std::min<std::size_t>(9, static_cast<std::size_t>(delay * 10 / jitter))];
    }
    for (int count : tenths) {
        EXPECT_NEAR(count, SCANS / 10, 55);
    }
}

TEST(ScanDepartures, WithoutJitterEachScanLeavesAsItsTurnEnds) {
    sim::ScanDepartures departures(0us, 1);
    departures.hold(5, scanNumbered(5), T0);
    EXPECT_EQ(departures.nextDue(), T0);
    std::vector<sim::ScanDepartures::Scan> due = departures.takeDue(T0);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].reply, "5");
    EXPECT_EQ(due[0].stamp.wireMs, 5);
    EXPECT_FALSE(departures.nextDue());
}

// A jitter of several periods: scans overlap on their way out, yet none
// leaves before the one ahead of it, and each within the jitter of its turn.
TEST(ScanDepartures, ScansLeaveInOrderWithinTheJitterOfTheirTurn) {
    const microseconds jitter = 50ms;
    const microseconds period = 10ms;
    sim::ScanDepartures departures(jitter, 3);
    for (long scan = 0; scan < 100; ++scan) {
        departures.hold(scan, scanNumbered(scan), T0 + period * (scan + 1));
    }
    long expected = 0;
    Clock::time_point previous = T0;
    bool someWaitedForTheOneAhead = false;
    // Ends only because takeDue() removes what it returns, leaving nextDue() empty after the last
    // scan.
    while (std::optional<Clock::time_point> due = departures.nextDue()) {
        EXPECT_FALSE(departures.takeDue(*due - 1ns).size()) << "left early";
        for (const sim::ScanDepartures::Scan& scan : departures.takeDue(*due)) {
            const long number = scan.stamp.wireMs;
            EXPECT_EQ(number, expected++);
            const Clock::time_point turnEnd = T0 + period * (number + 1);
            EXPECT_GE(*due, turnEnd);
            // Waiting cannot break this limit: the scan ahead had its turn end 10 ms sooner, so
            // its own latest moment is earlier too.
            EXPECT_LE(*due, turnEnd + jitter);
            EXPECT_GE(*due, previous);
            // Leaving later than its own delay asks for means it was held by the scan ahead. If
            // scan 0 draws 45 ms it leaves at T0 + 55 ms, and scan 1 with 5 ms waits until then
            // instead of leaving at T0 + 25 ms.
            someWaitedForTheOneAhead =
                someWaitedForTheOneAhead || *due > turnEnd + departures.delayOf(number);
            previous = *due;
        }
    }
    EXPECT_EQ(expected, 100);
    EXPECT_TRUE(someWaitedForTheOneAhead) << "the case never tests the order";
}

TEST(ScanDepartures, ClearDropsWhatIsHeld) {
    sim::ScanDepartures departures(20ms, 1);
    departures.hold(0, scanNumbered(0), T0);
    departures.hold(1, scanNumbered(1), T0 + 10ms);
    departures.clear();
    EXPECT_FALSE(departures.nextDue());
    EXPECT_TRUE(departures.takeDue(T0 + 1h).empty());
}
