// SPDX-License-Identifier: Apache-2.0
// qrk::UrgCtrl against urg-sim's faults over a real pseudo-terminal: damaged
// scans are dropped and never returned, a stream that stops or a sensor that
// is unplugged gives a failure, retrying at once does not spin, and an
// unplugged port is let go at once.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <urg/UrgCtrl.h>
#include "CaseName.h"
#include "OpenDescriptors.h"
#include "ProcessorTime.h"
#include "SimProcess.h"
#include "UrgCtrlTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qrk::test::SimProcess;

using qrk::test::BAUD_RATE;
constexpr int A240_READINGS = 682;

struct DamageCase {
    const char* name;
    const char* fault;
};

// Which scans each fault spares is checked exactly on the in-memory line
// (SessionFaultTest); here the real program over a real pseudo-terminal:
// scans keep coming, none with a wrong value, none twice.
const DamageCase DAMAGE_CASES[] = {
    {"BadSum", "bad-sum=0.3"},
    {"CutShort", "cut-short=0.3"},
    {"Garbage", "garbage=0.3"},
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.fault;
}

class UrgCtrlDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(UrgCtrlDamage, DamagedScansAreDroppedAndTheRestDelivered) {
    const std::vector<qrk::test::Reading> fixture =
        qrk::test::readFixture(qrk::test::REPLAY_FIXTURE);
    const DamageCase& c = GetParam();
    {
        auto sim = SimProcess::start(
            {"--replay", qrk::test::REPLAY_FIXTURE, "--seed", "5", "--fault", c.fault});
        ASSERT_TRUE(sim) << qrk::test::lastStartError();
        qrk::UrgCtrl urg;
        ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE))
            << c.fault << ": " << urg.what();
        std::vector<long> ranges;
        long lastMs = -1;
        int delivered = 0;
        const Clock::time_point end = Clock::now() + 800ms;
        while (Clock::now() < end) {
            long timestampMs = 0;
            int count = urg.capture(ranges, &timestampMs);
            ASSERT_EQ(count, A240_READINGS) << c.fault << ": " << urg.what();
            ASSERT_TRUE(qrk::test::scanMatchesFixture(urg, ranges, fixture)) << c.fault;
            ASSERT_GT(timestampMs, lastMs) << c.fault << ": a scan returned twice";
            lastMs = timestampMs;
            ++delivered;
        }
        EXPECT_GT(delivered, 0) << c.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, UrgCtrlDamage, testing::ValuesIn(DAMAGE_CASES),
                         qrk::test::CaseName());

// How a stream ends, and what what() says then.
struct EndCase {
    const char* name;
    const char* fault;
    const char* text;                     // what() after the failure, following the device path
    std::chrono::milliseconds retryPace;  // how long each failed retry takes at least
};

// A sensor that fell silent may send again: a retry waits the whole give-up
// time. From an unplugged one nothing can come: a retry only waits out a pace
// that keeps a redrawing caller cheap.
const EndCase END_CASES[] = {
    {"Silent", "silent-after=5", ": no scan within 200 ms (the sensor stopped sending)", 200ms},
    {"Unplugged", "unplug-after=5", ": link lost (sensor unplugged or port closed)", 150ms},
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.fault;
}

class UrgCtrlStreamEnd : public testing::TestWithParam<EndCase> {};

TEST_P(UrgCtrlStreamEnd, FailsWithinABoundAndRetriesDoNotSpin) {
    const EndCase& c = GetParam();
    {
        auto sim = SimProcess::start({"--model", "C270", "--fault", c.fault});
        ASSERT_TRUE(sim) << qrk::test::lastStartError();
        qrk::UrgCtrl urg;
        ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE))
            << c.fault << ": " << urg.what();
        std::vector<long> ranges;
        int scans = 0;
        Clock::time_point callStart = Clock::now();
        int count = 0;
        while ((count = urg.capture(ranges, nullptr)) > 0 && scans < 10) {
            ++scans;
            callStart = Clock::now();
        }
        ASSERT_LT(count, 0) << c.fault << ": the stream went on";
        EXPECT_LE(scans, 5) << c.fault;
        EXPECT_LT(Clock::now() - callStart, 1s) << c.fault;
        EXPECT_EQ(std::string(urg.what()), sim->devicePath() + c.text);
        EXPECT_TRUE(ranges.empty());

        // A caller retrying at once: every failure waits its pace, and the
        // waiting uses next to no processor time.
        constexpr int RETRIES = 8;
        const Clock::time_point wallStart = Clock::now();
        const Clock::duration cpuStart = qrk::test::processorTime();
        for (int retry = 0; retry < RETRIES; ++retry) {
            EXPECT_LT(urg.capture(ranges, nullptr), 0) << c.fault;
        }
        const Clock::duration wall = Clock::now() - wallStart;
        const Clock::duration cpu = qrk::test::processorTime() - cpuStart;
        EXPECT_GE(wall, RETRIES * c.retryPace) << c.fault;
        EXPECT_LT(cpu, wall / 10) << c.fault << ": " << std::chrono::duration<double>(cpu).count()
                                  << " s of processor time in "
                                  << std::chrono::duration<double>(wall).count() << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, UrgCtrlStreamEnd, testing::ValuesIn(END_CASES),
                         qrk::test::CaseName());

TEST(UrgCtrlUnplug, ThePortIsClosedAsSoonAsTheLinkHasHungUp) {
    auto sim = SimProcess::start({"--model", "C270", "--fault", "unplug-after=5"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    const std::string device = sim->devicePath();
    qrk::UrgCtrl urg;
    ASSERT_TRUE(urg.connect(device.c_str(), BAUD_RATE)) << urg.what();
    EXPECT_EQ(qrk::test::descriptorsOn(device), 1);

    std::vector<long> ranges;
    int scans = 0;
    while (urg.capture(ranges, nullptr) > 0 && scans < 10) {
        ++scans;
    }
    ASSERT_LE(scans, 5) << "the stream went on";
    EXPECT_EQ(qrk::test::descriptorsOn(device), 0) << "the dead port is still held";
    // Closed, the link still answers as a dead one, with the same text.
    EXPECT_LT(urg.capture(ranges, nullptr), 0);
    EXPECT_EQ(std::string(urg.what()), device + ": link lost (sensor unplugged or port closed)");
}

}  // namespace
