// SPDX-License-Identifier: Apache-2.0
// When each recorded scan goes out: the recorded intervals scaled by the
// speed, from the --start scan on, once or in a loop, an interval that goes
// back played as none.

#include "Playback.h"

#include <gtest/gtest.h>

#include <vector>

#include "CaseName.h"

namespace sim = qrk::sim;
using namespace std::chrono_literals;

namespace {

using qrk::test::operator<<;

constexpr std::uint64_t T0 = 1'700'000'000'000'000'000ULL;
constexpr std::uint64_t MS = 1'000'000;

struct PlaybackCase {
    const char* name;
    std::vector<std::uint64_t> logTimesNs;
    sim::PlaybackOptions options;
    // (scan, due in ms since the stream started) for as many as given; the
    // stream starts at 1000 ms, the scan interval is 100 ms.
    std::vector<std::pair<std::size_t, double>> due;
    bool endsAfter = false;  // nothing is due after those
};

const std::vector<std::uint64_t> UNEVEN = {T0, T0 + 100 * MS, T0 + 230 * MS, T0 + 300 * MS};

const PlaybackCase PLAYBACK_CASES[] = {
    {"RecordedPace", UNEVEN, {}, {{0, 100}, {1, 200}, {2, 330}, {3, 400}}, true},
    {"TwiceAsFast", UNEVEN, {2, 0ns, false}, {{0, 50}, {1, 100}, {2, 165}, {3, 200}}, true},
    {"HalfAsFast", UNEVEN, {0.5, 0ns, false}, {{0, 200}, {1, 400}, {2, 660}, {3, 800}}, true},
    {"StartSkipsTheScansBefore", UNEVEN, {1, 150ms, false}, {{2, 100}, {3, 170}}, true},
    {"StartOnAScanKeepsIt", UNEVEN, {1, 100ms, false}, {{1, 100}, {2, 230}, {3, 300}}, true},
    {"LoopStartsAgainOneIntervalLater",
     UNEVEN,
     {1, 150ms, true},
     {{2, 100}, {3, 170}, {2, 270}, {3, 340}, {2, 440}},
     false},
    {"ClockStepBackIsNoInterval",
     {T0, T0 + 100 * MS, T0 + 40 * MS, T0 + 140 * MS},
     {},
     {{0, 100}, {1, 200}, {2, 200}, {3, 300}},
     true},
};

class PlaybackTimes : public testing::TestWithParam<PlaybackCase> {};

TEST_P(PlaybackTimes, DueAtTheRecordedPace) {
    const PlaybackCase& c = GetParam();
    sim::Playback playback(c.logTimesNs, 100ms, c.options);
    EXPECT_FALSE(playback.next()) << "nothing is due before the stream starts";
    const sim::SinceStart start = 1000ms;
    playback.begin(start);
    for (const auto& [scan, dueMs] : c.due) {
        std::optional<sim::Playback::Due> due = playback.next();
        ASSERT_TRUE(due);
        EXPECT_EQ(due->scan, scan);
        EXPECT_EQ(due->at - start, std::chrono::nanoseconds(static_cast<long>(dueMs * MS)));
        playback.advance();
    }
    EXPECT_EQ(!playback.next(), c.endsAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaybackTimes, testing::ValuesIn(PLAYBACK_CASES),
                         qrk::test::CaseName());

TEST(Playback, StartPastTheLastScanHasNoFirstScan) {
    sim::Playback playback(UNEVEN, 100ms, {1, 301ms, false});
    EXPECT_EQ(playback.duration(), 300ms);
    EXPECT_FALSE(playback.firstScan());
    playback.begin(0ns);
    EXPECT_FALSE(playback.next());
}

TEST(Playback, StopEndsWhatIsDueAndBeginStartsOverFromTheFirst) {
    sim::Playback playback(UNEVEN, 100ms, {1, 0ns, true});
    playback.begin(0ns);
    playback.advance();
    playback.advance();
    playback.stop();
    EXPECT_FALSE(playback.next());
    playback.begin(5s);
    ASSERT_TRUE(playback.next());
    EXPECT_EQ(playback.next()->scan, 0u);
    EXPECT_EQ(playback.next()->at, 5s + 100ms);
}

}  // namespace
