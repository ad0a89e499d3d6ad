// SPDX-License-Identifier: Apache-2.0
// qrk::Sensor, the class for programs, against urg-sim over a real
// pseudo-terminal and over TCP: what it reads at open, its state, a stream
// started, stopped and started again, and its failures, each as its cause
// and one line.

#include <urg/Sensor.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "CommandLogFile.h"
#include "FileLines.h"
#include "SimProcess.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;
using qrk::test::SimProcess;

struct LinkCase {
    const char* name;
    std::vector<std::string> simArguments;
    qrk::Transport transport;
    long bitRateBps;
    const char* serialNumber;
    qrk::Geometry geometry;
    const char* streamCommand;
};

const LinkCase LINK_CASES[] = {
    {"PtyA240",
     {"--model", "A240"},
     qrk::Transport::Serial,
     115200,
     "S0000001",
     {20, 5600, 1024, 44, 725, 384, 600},
     "MD0044072501000"},
    {"TcpC270",
     {"--model", "C270", "--tcp", "0"},
     qrk::Transport::Tcp,
     0,
     "S0000030",
     {23, 30000, 1440, 0, 1080, 540, 2400},
     "MD0000108001000"},
};

class SensorLink : public testing::TestWithParam<LinkCase> {
  protected:
    // urg-sim as the case plays it, every command it gets in `log`.
    std::unique_ptr<SimProcess> startSim() {
        std::vector<std::string> arguments = GetParam().simArguments;
        arguments.insert(arguments.end(), {"--log", log.path()});
        return SimProcess::start(arguments);
    }

    qrk::test::CommandLogFile log;
};

TEST_P(SensorLink, ReadsWhatTheSensorIsStreamsAndStopsAndStreamsAgain) {
    const LinkCase& c = GetParam();
    auto sim = startSim();
    ASSERT_TRUE(sim) << qrk::test::lastStartError();

    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(sim->devicePath())) << sensor.what();
    EXPECT_EQ(sensor.failure(), qrk::Failure::None);
    EXPECT_STREQ(sensor.what(), "");
    EXPECT_EQ(sensor.identity().serialNumber, c.serialNumber);
    EXPECT_EQ(sensor.identity().vendor, "Example Sensors Inc.");
    EXPECT_EQ(sensor.identity().protocol, "SCIP 2.0");
    EXPECT_EQ(sensor.identity().versionReply.rfind("VV\n00P\nVEND:", 0), 0u);
    EXPECT_EQ(sensor.identity().parameterReply.rfind("PP\n00P\nMODL:", 0), 0u);
    const qrk::Geometry& geometry = sensor.geometry();
    EXPECT_EQ(geometry.minDistanceMm, c.geometry.minDistanceMm);
    EXPECT_EQ(geometry.maxDistanceMm, c.geometry.maxDistanceMm);
    EXPECT_EQ(geometry.stepCount(), c.geometry.stepCount());
    EXPECT_EQ(geometry.scanPeriod(), c.geometry.scanPeriod());
    EXPECT_DOUBLE_EQ(geometry.angleRad(c.geometry.frontStep - c.geometry.firstStep), 0.0);
    EXPECT_EQ(sensor.link().device, sim->devicePath());
    EXPECT_EQ(sensor.link().transport, c.transport);
    EXPECT_EQ(sensor.link().bitRateBps, c.bitRateBps);

    qrk::SensorState state;
    ASSERT_TRUE(sensor.readState(state)) << sensor.what();
    EXPECT_EQ(state.laser, "OFF");
    EXPECT_EQ(state.reply.rfind("II\n00P\n", 0), 0u);
    EXPECT_EQ(state.status, "Sensor works well.");

    qrk::Scan scan;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sensor.start()) << sensor.what();
        EXPECT_TRUE(sensor.isStreaming());
        ASSERT_TRUE(sensor.next(scan)) << sensor.what();
        EXPECT_EQ(scan.rangesMm.size(), static_cast<std::size_t>(geometry.stepCount()));
        EXPECT_EQ(scan.reply.rfind(c.streamCommand + std::string("\n99b\n"), 0), 0u);
        EXPECT_EQ(scan.reply.substr(scan.reply.size() - 2), "\n\n");
        EXPECT_FALSE(sensor.readState(state)) << "II while streaming";
        EXPECT_EQ(sensor.failure(), qrk::Failure::NotConnected);
        EXPECT_EQ(sensor.what(), sim->devicePath() +
                                     ": a stream runs (stop() it first: a streaming sensor is "
                                     "not asked)");
        ASSERT_TRUE(sensor.stop()) << sensor.what();
        EXPECT_FALSE(sensor.isStreaming());
        EXPECT_FALSE(sensor.next(scan));
        EXPECT_EQ(sensor.failure(), qrk::Failure::NotConnected);
        EXPECT_EQ(sensor.what(), sim->devicePath() +
                                     ": no stream runs (start() has not succeeded since it "
                                     "stopped)");
        EXPECT_TRUE(scan.rangesMm.empty());
    }
    ASSERT_TRUE(sensor.close()) << sensor.what();
    EXPECT_FALSE(sensor.isOpen());
    EXPECT_EQ(sensor.geometry().stepCount(), 1) << "all zero once closed";

    // After the bring-up: II, start, stop, start, stop, and close's QT.
    const std::vector<std::string> commands = qrk::test::readLines(log.path());
    const std::vector<std::string> tail = {"VV", "II", c.streamCommand, "QT", c.streamCommand,
                                           "QT", "QT"};
    ASSERT_GE(commands.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(commands.end() - tail.size(), commands.end()), tail);
}

// A sensor that falls silent while streaming answers no QT: stop() and
// close() say that its laser may still be on, never that it speaks another
// protocol (a stream's bytes were all it sent before the QT).
TEST_P(SensorLink, AStopUnansweredWhileStreamingSaysTheLaserMayStillBeOn) {
    std::vector<std::string> arguments = GetParam().simArguments;
    arguments.insert(arguments.end(), {"--fault", "silent-after=3"});
    auto sim = SimProcess::start(arguments);
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(sim->devicePath()) && sensor.start()) << sensor.what();
    qrk::Scan scan;
    for (int taken = 0; taken < 3; ++taken) {
        ASSERT_TRUE(sensor.next(scan)) << sensor.what();
    }
    const std::string unanswered =
        sim->devicePath() +
        ": the sensor answered, but not QT, the command that switches its laser off (the laser "
        "may still be on: ask again, or power-cycle the sensor)";
    EXPECT_FALSE(sensor.stop());
    EXPECT_EQ(sensor.failure(), qrk::Failure::StopUnanswered);
    EXPECT_EQ(sensor.what(), unanswered);
    EXPECT_FALSE(sensor.isStreaming());
    EXPECT_FALSE(sensor.close());
    EXPECT_EQ(sensor.failure(), qrk::Failure::StopUnanswered);
    EXPECT_EQ(sensor.what(), unanswered);
}

INSTANTIATE_TEST_SUITE_P(Links, SensorLink, testing::ValuesIn(LINK_CASES), qrk::test::CaseName());

// Every scan, in order, over the real links: for two seconds of the C270's 40
// scans a second, each scan's stamp is one period after the one before.
class SensorEveryScan : public testing::TestWithParam<LinkCase> {};

TEST_P(SensorEveryScan, ComesInOrderNoneLostWhileTheCallerKeepsUp) {
    const LinkCase& c = GetParam();
    auto sim = SimProcess::start(c.simArguments);
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(sim->devicePath()) && sensor.start()) << sensor.what();
    const auto periodMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(c.geometry.scanPeriod());
    qrk::Scan scan;
    ASSERT_TRUE(sensor.next(scan)) << sensor.what();
    qrk::SensorClock::time_point last = scan.sensorTime;
    const auto end = std::chrono::steady_clock::now() + 2s;
    int scans = 0;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(sensor.next(scan)) << sensor.what();
        EXPECT_EQ(scan.sensorTime - last, periodMs) << "after " << scans << " scans";
        EXPECT_EQ(scan.lostBefore, 0);
        EXPECT_LE(scan.arrivalSteady, std::chrono::steady_clock::now());
        last = scan.sensorTime;
        ++scans;
    }
    EXPECT_GE(scans, 2s / c.geometry.scanPeriod() - 2);
}

INSTANTIATE_TEST_SUITE_P(Links, SensorEveryScan, testing::ValuesIn(LINK_CASES),
                         qrk::test::CaseName());

// A caller that sleeps through more scans than the library keeps loses the
// oldest, and the first scan after the sleep says how many: the library's
// own thread read every scan meanwhile.
TEST(SensorEveryScan, ACallerThatSleepsIsToldHowManyScansItLost) {
    auto sim = SimProcess::start({"--model", "C270"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(sim->devicePath()) && sensor.start()) << sensor.what();
    qrk::Scan scan;
    ASSERT_TRUE(sensor.next(scan)) << sensor.what();
    const qrk::SensorClock::time_point before = scan.sensorTime;
    std::this_thread::sleep_for(5s);  // 200 scans of 25 ms
    ASSERT_TRUE(sensor.next(scan)) << sensor.what();
    const long missing = static_cast<long>((scan.sensorTime - before) / 25ms) - 1;
    EXPECT_EQ(scan.lostBefore, missing);
    EXPECT_GE(missing, 200 - static_cast<long>(qrk::KEPT_SCANS) - 4)
        << "the queue keeps the newest";
    // The rest of the queue comes without loss, then the stream goes on.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(sensor.next(scan)) << sensor.what();
        EXPECT_EQ(scan.lostBefore, 0) << "scan " << i << " after the sleep";
    }
}

// Scans the line loses are counted from the stamps: with every fifth scan
// never sent, each fourth scan received follows a gap of one, and the link's
// health counts the same.
TEST(SensorEveryScan, ScansLostOnTheLineAreCountedBeforeTheScanAfterThem) {
    auto sim = SimProcess::start({"--model", "C270", "--fault", "drop-every=5"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(sim->devicePath()) && sensor.start()) << sensor.what();
    qrk::Scan scan;
    ASSERT_TRUE(sensor.next(scan)) << sensor.what();
    const long lostBeforeFirst = static_cast<long>(sensor.linkHealth().lostScans);
    qrk::SensorClock::time_point last = scan.sensorTime;
    long lost = 0;
    long gaps = 0;
    constexpr int SCANS = 60;
    for (int i = 0; i < SCANS; ++i) {
        ASSERT_TRUE(sensor.next(scan)) << sensor.what();
        EXPECT_EQ(scan.lostBefore, (scan.sensorTime - last) / 25ms - 1) << "scan " << i;
        EXPECT_LE(scan.lostBefore, 1) << "scan " << i;
        lost += scan.lostBefore;
        gaps += scan.lostBefore > 0 ? 1 : 0;
        last = scan.sensorTime;
    }
    EXPECT_NEAR(static_cast<double>(gaps), SCANS / 4.0, 1.0) << "one scan in five never sent";
    // The reader may be a scan ahead of the caller, with one gap more.
    const long counted = static_cast<long>(sensor.linkHealth().lostScans) - lostBeforeFirst;
    EXPECT_GE(counted, lost);
    EXPECT_LE(counted, lost + 1);
}

// A program with two sensors, started from a shell where URG_DEVICE was set
// for the viewer, gets exactly the device it names.
TEST(Sensor, OpensTheDeviceItIsGivenWhateverUrgDeviceSays) {
    auto first = SimProcess::start({"--model", "A240"});
    auto second = SimProcess::start({"--model", "C270"});
    ASSERT_TRUE(first && second) << qrk::test::lastStartError();
    setenv("URG_DEVICE", first->devicePath().c_str(), 1);
    qrk::Sensor sensor;
    const bool opened = sensor.open(second->devicePath());
    unsetenv("URG_DEVICE");
    ASSERT_TRUE(opened) << sensor.what();
    EXPECT_EQ(sensor.identity().serialNumber, "S0000030");
}

// Opened for its identity, over a pseudo-terminal and TCP: the serial
// number with QT, SCIP2.0 and VV alone, its state on request, no stream.
TEST_P(SensorLink, OpenedForItsIdentityAsksOnlyVvAndStartsNoStream) {
    const LinkCase& c = GetParam();
    auto sim = startSim();
    ASSERT_TRUE(sim) << qrk::test::lastStartError();

    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.openForIdentity(sim->devicePath())) << sensor.what();
    EXPECT_EQ(sensor.identity().serialNumber, c.serialNumber);
    EXPECT_EQ(sensor.identity().versionReply.rfind("VV\n00P\nVEND:", 0), 0u);
    EXPECT_EQ(sensor.identity().model, "");
    EXPECT_TRUE(sensor.identity().parameterReply.empty());
    EXPECT_EQ(sensor.geometry().motorRpm, 0);
    EXPECT_EQ(sensor.link().bitRateBps, c.bitRateBps);
    qrk::SensorState state;
    ASSERT_TRUE(sensor.readState(state)) << sensor.what();
    EXPECT_EQ(state.laser, "OFF");
    EXPECT_FALSE(sensor.start());
    EXPECT_EQ(sensor.failure(), qrk::Failure::NotConnected);
    EXPECT_TRUE(sensor.isOpen());
    ASSERT_TRUE(sensor.close()) << sensor.what();
    EXPECT_EQ(qrk::test::readLines(log.path()),
              (std::vector<std::string>{"QT", "SCIP2.0", "VV", "II", "QT"}));
}

// At 19200 bit/s an A240 scan with two steps to a reading takes 0.56 s to
// cross the line, longer than the stop's own wait, and QT's reply comes
// behind the one on its way: stopping waits for it, and the sensor has
// stopped when it says so.
TEST(Sensor, StopsAStreamOnALineTooSlowForItsScans) {
    auto sim = SimProcess::start({"--model", "A240", "--bit-rate", "19200", "--fault", "no-ss"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(sim->devicePath()) && sensor.start()) << sensor.what();
    EXPECT_EQ(sensor.link().bitRateBps, 19200);
    qrk::Scan scan;
    ASSERT_TRUE(sensor.next(scan)) << sensor.what();
    // The next reply is on its way now.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(sensor.stop()) << sensor.what();
    qrk::SensorState state;
    ASSERT_TRUE(sensor.readState(state)) << sensor.what();
    EXPECT_EQ(state.laser, "OFF");
    EXPECT_TRUE(sensor.close()) << sensor.what();
}

TEST(Sensor, FailsWithTheCauseAndTheLibrarysLineAndStaysClosed) {
    qrk::Sensor sensor;
    EXPECT_FALSE(sensor.open("/dev/ttyACM-nonexistent"));
    EXPECT_EQ(sensor.failure(), qrk::Failure::NoSuchDevice);
    EXPECT_EQ(std::string(sensor.what()).rfind("/dev/ttyACM-nonexistent: no such device (", 0), 0u)
        << sensor.what();
    EXPECT_FALSE(sensor.isOpen());
    qrk::Scan scan;
    EXPECT_FALSE(sensor.start());
    EXPECT_EQ(sensor.failure(), qrk::Failure::NotConnected);
    EXPECT_STREQ(sensor.what(),
                 "/dev/ttyACM-nonexistent: not open (open() has not succeeded since the sensor "
                 "was closed)")
        << "the Sensor's own calls, not the viewer's";
    EXPECT_FALSE(sensor.next(scan));
    EXPECT_TRUE(sensor.close()) << "closing what is not open does nothing";
    EXPECT_EQ(sensor.failure(), qrk::Failure::None);
}

// A take that succeeds, or whose wait passes with nothing yet, leaves no
// failure behind from an earlier call: a program that looks at failure()
// after each call sees None.
TEST(Sensor, ATakeThatSucceedsOrWaitsOutClearsAnEarlierFailure) {
    auto sim = SimProcess::start({"--model", "C270"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(sim->devicePath()) && sensor.start()) << sensor.what();
    qrk::SensorState state;
    qrk::Scan scan;
    using std::chrono::milliseconds;
    struct Take {
        const char* name;
        bool (*take)(qrk::Sensor&, qrk::Scan&);
        bool waitsOut;  // on an empty queue: passes with nothing, or one new scan at most
    };
    const Take takes[] = {
        {"next", [](qrk::Sensor& s, qrk::Scan& into) { return s.next(into); }, false},
        {"latest", [](qrk::Sensor& s, qrk::Scan& into) { return s.latest(into); }, false},
        {"latest within 0 ms",
         [](qrk::Sensor& s, qrk::Scan& into) { return s.latest(into, milliseconds(0)); }, true},
        {"next within 1 ms",
         [](qrk::Sensor& s, qrk::Scan& into) { return s.next(into, milliseconds(1)); }, true},
    };
    for (const Take& take : takes) {
        SCOPED_TRACE(take.name);
        if (take.waitsOut) {
            ASSERT_TRUE(sensor.latest(scan)) << sensor.what();  // nothing left queued
        }
        EXPECT_FALSE(sensor.readState(state)) << "not while streaming";
        ASSERT_EQ(sensor.failure(), qrk::Failure::NotConnected);
        const bool took = take.take(sensor, scan);
        EXPECT_TRUE(took || take.waitsOut) << sensor.what();
        EXPECT_EQ(sensor.failure(), qrk::Failure::None);
        EXPECT_STREQ(sensor.what(), "");
    }
}

TEST(Sensor, OneMovedFromIsLeftClosedAndUsable) {
    auto sim = SimProcess::start({"--model", "A240"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor first;
    ASSERT_TRUE(first.open(sim->devicePath())) << first.what();
    qrk::Sensor second(std::move(first));
    EXPECT_TRUE(second.isOpen());
    EXPECT_FALSE(first.isOpen());  // NOLINT: what a moved-from object does is the point
    qrk::Scan scan;
    EXPECT_FALSE(first.next(scan));
    EXPECT_EQ(first.failure(), qrk::Failure::NotConnected);
    first = std::move(second);
    EXPECT_TRUE(first.isOpen());
    EXPECT_TRUE(first.close()) << first.what();
}

TEST(Sensor, AnUnpluggedSensorIsALostLinkAndStaysLost) {
    auto sim = SimProcess::start({"--model", "C270", "--fault", "unplug-after=5"});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(sim->devicePath()) && sensor.start()) << sensor.what();
    qrk::Scan scan;
    int scans = 0;
    while (sensor.next(scan) && scans < 20) {
        ++scans;
    }
    EXPECT_LE(scans, 5);
    EXPECT_EQ(sensor.failure(), qrk::Failure::LinkLost);
    EXPECT_FALSE(sensor.next(scan));
    EXPECT_EQ(sensor.failure(), qrk::Failure::LinkLost);
    EXPECT_FALSE(sensor.close());
    EXPECT_EQ(sensor.failure(), qrk::Failure::LinkLost);
    EXPECT_FALSE(sensor.isOpen());
}

}  // namespace
