// SPDX-License-Identifier: Apache-2.0
// qrk::UrgCtrl against urg-sim over a real pseudo-terminal: connecting,
// geometry, the ranges and angles of captured scans, the device chosen by
// URG_DEVICE, exclusive use and the stop on destruction.

#include <urg/UrgCtrl.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "FileLines.h"
#include "SimProcess.h"
#include "UrgCtrlTestSupport.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;
using qrk::test::SimProcess;

using qrk::test::BAUD_RATE;

// What the library must report for a simulated model. The angles belong to the first and the last
// reading of a scan, that is, to the indices 0 and readings - 1.
struct ModelCase {
    const char* name;  // the simulator's model
    long minDistanceMm;
    long maxDistanceMm;
    int readings;
    double firstAngleRad;
    double lastAngleRad;
    long scanPeriodMs;
};

// For the A240, step 384 points straight ahead and a turn has 1024 steps. Step 44 thus lies at
// -340 * 360 / 1024 = -119.5 degrees and step 725 at +119.9. The C270 runs from -135 to +135
// degrees. M_PI is multiplied in before the division, so no integer division cuts the angles
// short.
const ModelCase MODELS[] = {
    {"A240", 20, 5600, 682, (44 - 384) * 2 * M_PI / 1024, (725 - 384) * 2 * M_PI / 1024, 100},
    {"C270", 23, 30000, 1081, -M_PI * 3 / 4, M_PI * 3 / 4, 25},
};

class UrgCtrlModel : public testing::TestWithParam<ModelCase> {};

TEST_P(UrgCtrlModel, ConnectsAndReportsTheGeometry) {
    const ModelCase& c = GetParam();
    auto sim = SimProcess::start({"--model", c.name});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::UrgCtrl urg;
    ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
    EXPECT_STREQ(urg.what(), "");
    // After a success both the text and the failure have to be clear, as a caller may look at
    // either.
    EXPECT_EQ(urg.failure(), qrk::Failure::None);
    EXPECT_EQ(urg.minDistance(), c.minDistanceMm);
    EXPECT_EQ(urg.maxDistance(), c.maxDistanceMm);
    EXPECT_NEAR(urg.index2rad(0), c.firstAngleRad, 1e-12);
    EXPECT_NEAR(urg.index2rad(c.readings - 1), c.lastAngleRad, 1e-12);
    // Past the scan's readings the steps go on, as the geometry numbers them.
    const double stepRad = (c.lastAngleRad - c.firstAngleRad) / (c.readings - 1);
    // N readings have N - 1 gaps between them. For the C270 a step is 270 / 1080 = 0.25 degrees,
    // so index 1081 gives 135.25 and index -1 gives -135.25. The index is therefore not clamped to
    // the scan.
    EXPECT_NEAR(urg.index2rad(c.readings), c.lastAngleRad + stepRad, 1e-12);
    EXPECT_NEAR(urg.index2rad(-1), c.firstAngleRad - stepRad, 1e-12);

    std::vector<long> ranges;
    long firstMs = 0;
    long secondMs = 0;
    ASSERT_EQ(urg.capture(ranges, &firstMs), c.readings) << urg.what();
    EXPECT_EQ(ranges.size(), static_cast<std::size_t>(c.readings));
    ASSERT_EQ(urg.capture(ranges, &secondMs), c.readings) << urg.what();
    // A scan not returned before: later, by whole scan periods.
    EXPECT_GT(secondMs, firstMs);
    // Scans may be skipped between two calls, so the A240 may show a difference of 100 or 200 ms,
    // but never 150.
    EXPECT_EQ((secondMs - firstMs) % c.scanPeriodMs, 0);

    // Connecting again closes the first link, whose lock would refuse it.
    ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
    // Shows that the second connect() also started a stream, and did not merely open the port.
    EXPECT_EQ(urg.capture(ranges, nullptr), c.readings) << urg.what();
}

TEST_P(UrgCtrlModel, CapturedRangesAndAnglesAreTheScenesExactly) {
    const ModelCase& c = GetParam();
    const std::vector<qrk::test::Reading> fixture =
        qrk::test::readFixture(qrk::test::REPLAY_FIXTURE);
    // Guards the comparison below: with a fixture cut short or not read, it would check less than
    // it seems to.
    ASSERT_EQ(fixture.size(), 25u);
    auto sim = SimProcess::start({"--model", c.name, "--replay", qrk::test::REPLAY_FIXTURE});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::UrgCtrl urg;
    ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
    std::vector<long> ranges;
    // More than one scan, so that an error which appears only once the stream is running is seen
    // too.
    for (int scan = 0; scan < 3; ++scan) {
        ASSERT_EQ(urg.capture(ranges, nullptr), c.readings) << urg.what();
        EXPECT_TRUE(qrk::test::scanMatchesFixture(urg, ranges, fixture));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, UrgCtrlModel, testing::ValuesIn(MODELS), qrk::test::CaseName());

// Start-up states an earlier session can leave behind.
struct StartStateCase {
    const char* name;
    const char* fault;
};

// GoogleTest finds this by argument-dependent lookup and prints the fault's name for a failing
// case, where it would otherwise print the bytes of the struct.
void PrintTo(const StartStateCase& c, std::ostream* out) {
    *out << c.fault;
}

// connect() has to bring the sensor from either state into a fresh stream, without help from the
// caller.
const StartStateCase START_STATES[] = {
    {"Scip11", "scip1"},
    {"StreamRunning", "stream-on-open"},
};

class UrgCtrlStartState : public testing::TestWithParam<StartStateCase> {};

TEST_P(UrgCtrlStartState, ConnectsAndDeliversTheScene) {
    const std::vector<qrk::test::Reading> fixture =
        qrk::test::readFixture(qrk::test::REPLAY_FIXTURE);
    // The model is the same for both states, so the count of 1081 below holds for either of them.
    auto sim = SimProcess::start(
        {"--replay", qrk::test::REPLAY_FIXTURE, "--fault", GetParam().fault, "--model", "C270"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::UrgCtrl urg;
    ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
    std::vector<long> ranges;
    for (int scan = 0; scan < 3; ++scan) {
        ASSERT_EQ(urg.capture(ranges, nullptr), 1081) << urg.what();
        EXPECT_TRUE(qrk::test::scanMatchesFixture(urg, ranges, fixture));
    }
}

INSTANTIATE_TEST_SUITE_P(States, UrgCtrlStartState, testing::ValuesIn(START_STATES),
                         qrk::test::CaseName());

TEST(UrgCtrl, UrgDeviceReplacesThePathGiven) {
    auto sim = SimProcess::start({});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    {
        // The path handed to connect() does not exist, so success proves that the variable was
        // used. The final 1 lets setenv replace a value that is already there.
        ASSERT_EQ(setenv("URG_DEVICE", sim->devicePath().c_str(), 1), 0);
        qrk::UrgCtrl urg;
        EXPECT_TRUE(urg.connect("/dev/ttyACM-nonexistent", BAUD_RATE)) << urg.what();
    }
    {
        // The reverse case: the path given would work, for the block above has released it, yet
        // the variable still wins. There is no falling back to the path when the device it names
        // fails.
        ASSERT_EQ(setenv("URG_DEVICE", "/dev/ttyACM-nonexistent", 1), 0);
        qrk::UrgCtrl urg;
        EXPECT_FALSE(urg.connect(sim->devicePath().c_str(), BAUD_RATE));
        EXPECT_EQ(std::string(urg.what()).rfind("/dev/ttyACM-nonexistent: no such device", 0), 0u)
            << urg.what();
    }
    {
        ASSERT_EQ(setenv("URG_DEVICE", "", 1), 0);  // empty: the path given counts
        qrk::UrgCtrl urg;
        EXPECT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
    }
    // Leaves the environment without the variable for tests that run later in this process and do
    // not clear it themselves.
    unsetenv("URG_DEVICE");
}

// One client at a time, on a serial port as on a network sensor.
struct SecondClientCase {
    const char* name;
    // With no arguments the simulator serves a pseudo-terminal; with "--tcp" it serves a port on
    // the loopback address.
    std::vector<std::string> simArguments;
    const char* text;  // what() of the second client, after the device
};

const SecondClientCase SECOND_CLIENT_CASES[] = {
    {"SerialPort",
     {},
     ": in use by another program (close that one first, or set URG_DEVICE to use another "
     "port)"},
    {"Tcp",
     {"--tcp", "0"},
     ": the sensor accepted the connection and closed it at once (it serves one client at a "
     "time: another program has it; close that one first)"},
};

class UrgCtrlSecondClient : public testing::TestWithParam<SecondClientCase> {};

TEST_P(UrgCtrlSecondClient, IsRefusedUntilTheFirstIsGone) {
    const SecondClientCase& c = GetParam();
    unsetenv("URG_DEVICE");
    auto sim = SimProcess::start(c.simArguments);
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    // On the heap so that it can be destroyed in the middle of the test, while second lives on.
    auto first = std::make_unique<qrk::UrgCtrl>();
    ASSERT_TRUE(first->connect(sim->devicePath().c_str(), BAUD_RATE)) << first->what();
    qrk::UrgCtrl second;
    EXPECT_FALSE(second.connect(sim->devicePath().c_str(), BAUD_RATE));
    // The whole text is compared, so the cause has to be the other client and not just any failure
    // to connect. A serial port is refused by its lock, a network sensor by closing the
    // connection.
    EXPECT_EQ(std::string(second.what()), sim->devicePath() + c.text);
    std::vector<long> ranges;
    EXPECT_EQ(first->capture(ranges, nullptr), 682) << "the first client keeps its stream";
    // Runs the destructor, which frees the sensor. The same second object then connects, so an
    // earlier refusal must not leave it unusable.
    first.reset();
    EXPECT_TRUE(second.connect(sim->devicePath().c_str(), BAUD_RATE)) << second.what();
    EXPECT_EQ(second.capture(ranges, nullptr), 682) << second.what();
}

INSTANTIATE_TEST_SUITE_P(Transports, UrgCtrlSecondClient, testing::ValuesIn(SECOND_CLIENT_CASES),
                         qrk::test::CaseName());

TEST(UrgCtrl, DestructionStopsTheStreamWithQt) {
    // Declared before the simulator, so it is destroyed after it and the log outlives its writer.
    qrk::test::CommandLogFile log;
    ASSERT_FALSE(log.path().empty());
    auto sim = SimProcess::start({"--log", log.path()});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    {
        qrk::UrgCtrl urg;
        ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
        // Read before any capture(), so connect() itself must have started the stream. Comparing
        // the whole list also rules out extra or repeated commands.
        EXPECT_EQ(qrk::test::readLines(log.path()),
                  (std::vector<std::string>{"QT", "SCIP2.0", "PP", "MD0044072501000"}));
    }
    // The destructor waited for QT's reply, which comes after the log line.
    EXPECT_EQ(qrk::test::readLines(log.path()),
              (std::vector<std::string>{"QT", "SCIP2.0", "PP", "MD0044072501000", "QT"}));
}

// capture() reads the stream itself: the viewer's one thread does the work a
// reader thread would, without a wake-up and a hand-over for every scan.
TEST(UrgCtrl, ReadsTheStreamInTheCallersThreadAndStartsNoThread) {
    auto sim = SimProcess::start({});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    // On Linux /proc/self/task has one entry for each thread of the process. The iterator is made
    // anew on each call, as a directory iterator can be walked only once.
    const auto threads = [] {
        const std::filesystem::directory_iterator tasks("/proc/self/task");
        return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
    };
    // Counted after the simulator has started, so a thread that its start may add to this process
    // is in both counts.
    const auto before = threads();
    qrk::UrgCtrl urg;
    ASSERT_TRUE(urg.connect(sim->devicePath().c_str(), BAUD_RATE)) << urg.what();
    std::vector<long> ranges;
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(urg.capture(ranges, nullptr), 0) << urg.what();
    }
    // Counted while urg is still connected and its stream is running, when a reader thread would
    // have to exist.
    EXPECT_EQ(threads(), before);
}

TEST(UrgCtrl, IsSafeToDestroyWhenNeverConnected) {
    qrk::UrgCtrl urg;
    EXPECT_STREQ(urg.what(), "");
    EXPECT_EQ(urg.failure(), qrk::Failure::None);
    EXPECT_EQ(urg.minDistance(), 0);
    EXPECT_EQ(urg.maxDistance(), 0);
    // Filled beforehand, so that the check for an empty vector below shows that a failing
    // capture() clears it and leaves no old ranges to be taken for a scan.
    std::vector<long> ranges{1, 2};
    // A caller that retries at once is paced, not left to spin a core.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(urg.capture(ranges, nullptr), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, qrk::UNCONNECTED_PACE);
    EXPECT_TRUE(ranges.empty());
    EXPECT_EQ(std::string(urg.what()), "(no device): not connected (connect() has not succeeded)");
    // The failure was None before the capture, so it is capture() that sets both the cause and the
    // text. With no connect() there is no device to name, hence "(no device)".
    EXPECT_EQ(urg.failure(), qrk::Failure::NotConnected);
}

}  // namespace
