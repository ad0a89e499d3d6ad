// SPDX-License-Identifier: Apache-2.0
// qrk::UrgCtrl on RS-232 sensors modelled by urg-sim on a real
// pseudo-terminal at a bit rate of their own: the rate the sensor is found
// at, the switch to the rate asked for where the model can, and the scans a
// line of that rate can carry. A USB sensor connects as it always did, and
// one that wakes late still within the budget.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>
#include "CaseName.h"
#include "FileLines.h"
#include "SimProcess.h"
#include "UrgCtrlTestSupport.h"
#include "WakingPtyRelay.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qrk::test::BAUD_RATE;
using qrk::test::SimProcess;

// connect() gives up within CONNECT_BUDGET; the rest is room for a busy machine.
constexpr auto CONNECT_LIMIT = qrk::CONNECT_BUDGET + 600ms;
constexpr int SCANS_TO_TAKE = 3;

struct RateCase {
    const char* name;
    std::vector<std::string> simArguments;
    int readings;
    long scanPeriodMs;
    // Commands up to the stream's, as the sensor understood them: what came
    // at a rate it was not at is noise to it and is not among them.
    std::vector<std::string> commands;
    long scansPerReply;  // the stream's scan interval plus one
};

const RateCase RATE_CASES[] = {
    // Every scan of an A240 is 2137 bytes: 186 ms at 115200 bit/s, so every
    // second of its 100 ms scans.
    {"FoundAt19200AndSwitchedTo115200",
     {"--model", "A240", "--bit-rate", "19200"},
     682,
     100,
     {"QT", "SS115200", "QT", "SCIP2.0", "PP", "MD0044072501100"},
     2},
    // A C270 scan is 3372 bytes, 878 ms at 38400: more than every tenth
    // scan, the most the interval field can skip, leaves room for. Four
    // steps to a reading fit: 271 readings, every tenth scan.
    {"FoundAt38400OnAModelWithoutSs",
     {"--model", "C270", "--bit-rate", "38400", "--fault", "no-ss"},
     271,
     25,
     {"QT", "SS115200", "SCIP2.0", "PP", "MD0000108004900"},
     10},
    {"AlreadyAtTheRateAsked",
     {"--model", "A240", "--bit-rate", "115200"},
     682,
     100,
     {"QT", "SCIP2.0", "PP", "MD0044072501100"},
     2},
    // A USB sensor ignores the rate: every scan, and nothing new on the line.
    {"UsbAsEver", {"--model", "A240"}, 682, 100, {"QT", "SCIP2.0", "PP", "MD0044072501000"}, 1},
};

class UrgCtrlBitRate : public testing::TestWithParam<RateCase> {};

TEST_P(UrgCtrlBitRate, ConnectsAtTheRateTheLineAllowsAndDeliversScans) {
    const RateCase& c = GetParam();
    unsetenv("URG_DEVICE");
    qrk::test::CommandLogFile log;
    ASSERT_FALSE(log.path().empty());
    std::vector<std::string> arguments = c.simArguments;
    arguments.insert(arguments.end(), {"--log", log.path()});
    {
        auto sim = SimProcess::start(arguments);
        ASSERT_TRUE(sim) << qrk::test::lastStartError();
        qrk::UrgCtrl urg;
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
        EXPECT_LT(Clock::now() - start, CONNECT_LIMIT);
        EXPECT_EQ(qrk::test::readLines(log.path()), c.commands);

        std::vector<long> ranges;
        long previousMs = -1;
        for (int scan = 0; scan < SCANS_TO_TAKE; ++scan) {
            long timestampMs = 0;
            ASSERT_EQ(urg.capture(ranges, &timestampMs), c.readings) << urg.what();
            if (previousMs >= 0) {
                EXPECT_GT(timestampMs, previousMs);
                EXPECT_EQ((timestampMs - previousMs) % (c.scanPeriodMs * c.scansPerReply), 0)
                    << timestampMs - previousMs << " ms between two scans";
            }
            previousMs = timestampMs;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, UrgCtrlBitRate, testing::ValuesIn(RATE_CASES),
                         qrk::test::CaseName());

// A stream left running on a 19200 bit/s line. The A240's scan takes 1.1 s
// to cross, and the connect that stops it still fits in the budget; the
// C270's takes 1.8 s, and whether the rest fits depends on how much of the
// scan going out when QT came was left: when it does not, the text says so,
// and the next connect finds the stream stopped. The new stream groups
// steps, as the line is too slow even for every tenth scan: two to a
// reading for the A240, eight for the C270.
struct StaleStreamCase {
    const char* name;
    const char* model;
    int readings;
    int connectsAtMost;
    // A reading stands at its group's middle step: the first, and how far apart.
    double firstAngleRad;
    double spacingRad;
};

const StaleStreamCase STALE_STREAM_CASES[] = {
    // Steps 44 and 45, front 384, 1024 to a turn.
    {"A240", "A240", 341, 1, -2.0831459099, 2 * 2 * M_PI / 1024},
    // Steps 0 to 7, front 540, 1440 to a turn.
    {"C270", "C270", 136, 2, -2.3409228592, 8 * 2 * M_PI / 1440},
};

class UrgCtrlStaleStream : public testing::TestWithParam<StaleStreamCase> {};

TEST_P(UrgCtrlStaleStream, OnASlowLineIsStoppedWithinTwoConnects) {
    const StaleStreamCase& c = GetParam();
    unsetenv("URG_DEVICE");
    auto sim = SimProcess::start({"--model", c.model, "--bit-rate", "19200", "--fault", "no-ss",
                                  "--fault", "stream-on-open"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    auto urg = std::make_unique<qrk::UrgCtrl>();
    int connects = 1;
    for (; !urg->connect(sim->devicePath().c_str(), BAUD_RATE) && connects < 2; ++connects) {
        EXPECT_EQ(std::string(urg->what()),
                  sim->devicePath() +
                      ": the sensor answers at 19200 bit/s, but a scan stream an earlier program "
                      "left running still fills the line (it has been told to stop: connect "
                      "again)");
        urg = std::make_unique<qrk::UrgCtrl>();
    }
    EXPECT_LE(connects, c.connectsAtMost);
    std::vector<long> ranges;
    EXPECT_EQ(urg->capture(ranges, nullptr), c.readings) << urg->what();
    EXPECT_NEAR(urg->index2rad(0), c.firstAngleRad, 1e-9);
    EXPECT_NEAR(urg->index2rad(c.readings - 1) - urg->index2rad(c.readings - 2), c.spacingRad,
                1e-9);
}

INSTANTIATE_TEST_SUITE_P(Models, UrgCtrlStaleStream, testing::ValuesIn(STALE_STREAM_CASES),
                         qrk::test::CaseName());

// A USB sensor just plugged in may be deaf for about 1.5 s: the whole budget
// is used to ask it again and again.
TEST(UrgCtrlWaking, ASensorDeafForOneAndAHalfSecondsConnectsWithinTheBudget) {
    unsetenv("URG_DEVICE");
    auto sim = SimProcess::start({"--model", "A240"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    auto relay = qrk::test::WakingPtyRelay::start(sim->devicePath(), 1500ms);
    ASSERT_TRUE(relay) << "no relay";
    qrk::UrgCtrl urg;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(urg.connect(relay->clientPath().c_str(), BAUD_RATE)) << urg.what();
    const Clock::duration took = Clock::now() - start;
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, CONNECT_LIMIT);
    std::vector<long> ranges;
    EXPECT_EQ(urg.capture(ranges, nullptr), 682) << urg.what();
}

}  // namespace
