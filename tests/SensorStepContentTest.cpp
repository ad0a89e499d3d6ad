// SPDX-License-Identifier: Apache-2.0
// qrk::Sensor asking for intensity and echoes, against urg-sim over a real
// pseudo-terminal and over TCP: every value of a scan is what urg-sim's
// scene gives; a sensor without the commands is told in one line and left
// usable; the 240-degree class is never sent one.

#include <urg/Sensor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CommandLogFile.h"
#include "FileLines.h"
#include "RoomScene.h"
#include "SensorModel.h"
#include "SimProcess.h"

namespace {

using qrk::test::operator<<;

using qrk::StepContent;
using qrk::test::SimProcess;
namespace sim = qrk::sim;

// One row of the value test. The simulator is started with the model, the scene and then
// simArguments, and the sensor is asked for content; streamCommand is the exact command the
// library must then report.
struct ContentCase {
    const char* name;
    // Empty leaves urg-sim on its pseudo-terminal; "--tcp", "0" puts it on TCP.
    std::vector<std::string> simArguments;
    const char* model;
    StepContent content;
    // Written out in full so that the step range is checked as well as the symbol: in
    // ME0000108001000, ME is followed by first step 0000 and last step 1080.
    const char* streamCommand;
};

// DistanceIntensity runs over both links, the two echo contents over one link each. The echo rows
// need the C270E: a plain C270 does not know ND, as a later test shows.
const ContentCase CONTENT_CASES[] = {
    {"PtyC270Intensity", {}, "C270", StepContent::DistanceIntensity, "ME0000108001000"},
    {"TcpC270Intensity", {"--tcp", "0"}, "C270", StepContent::DistanceIntensity, "ME0000108001000"},
    {"PtyC270EEchoes", {}, "C270E", StepContent::Echoes, "ND0000108001000"},
    {"TcpC270EEchoesIntensity",
     {"--tcp", "0"},
     "C270E",
     StepContent::EchoesIntensity,
     "NE0000108001000"},
};

class SensorStepContent : public testing::TestWithParam<ContentCase> {};

// Of the scene's returns, those of steps first..last: one per step, or
// MAX_ECHOES slots a step.
std::vector<long> stepsOf(const std::vector<long>& values, const qrk::Geometry& geometry,
                          std::size_t perStep) {
    // The end is exclusive, hence lastStep + 1: steps 44 to 725 at one value a step take offsets
    // 44 up to 726, which is 682 values. Values must hold at least (lastStep + 1) * perStep
    // entries, or the iterators run past its end.
    return {values.begin() + static_cast<long>(geometry.firstStep * perStep),
            values.begin() + static_cast<long>((geometry.lastStep + 1) * perStep)};
}

// Compares one scan, the first handed out, list by list with a scene computed in the test process.
// Lists that were not asked for must be empty, not filled with zeros.
TEST_P(SensorStepContent, ReadsExactlyWhatTheSceneGives) {
    const ContentCase& c = GetParam();
    std::vector<std::string> arguments = {"--model", c.model, "--scene", "reflectors"};
    arguments.insert(arguments.end(), c.simArguments.begin(), c.simArguments.end());
    auto simulator = SimProcess::start(arguments);
    ASSERT_TRUE(simulator) << qrk::test::lastStartError();

    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(simulator->devicePath())) << sensor.what();
    ASSERT_TRUE(sensor.start(c.content)) << sensor.what();
    EXPECT_EQ(sensor.stream().command, c.streamCommand);
    EXPECT_EQ(sensor.stream().stepContent, c.content);
    qrk::Scan scan;
    ASSERT_TRUE(sensor.next(scan)) << sensor.what();

    // The lookup is dereferenced unchecked, so a case's model must be a name that sensorModelNamed
    // knows.
    const sim::SensorModel model = *sim::sensorModelNamed(c.model);
    // This must stay the same scene as the one "--scene reflectors" makes the simulator play, or
    // the values below cannot agree.
    const sim::RoomScene scene(model, true);
    // The simulated clock starts at 0: scan n is stamped n periods in.
    const long scanIndex = static_cast<long>(scan.sensorTime.time_since_epoch().count()) /
                           (model.scanPeriod().count() / 1000);
    // The index comes from the stamp because the first scan received need not be scan 0: a stamp
    // of 75 ms at a 25 ms period gives scan 3.
    const qrk::scip::ScanData truth = scene.returns(scanIndex);
    const qrk::Geometry& geometry = sensor.geometry();
    const auto slots = static_cast<std::size_t>(qrk::Scan::MAX_ECHOES);
    // Checked for every content: even a scan with echoes keeps one range a step here, beside its
    // echo lists.
    EXPECT_EQ(scan.rangesMm, stepsOf(truth.values, geometry, 1));
    const bool intensity =
        c.content == StepContent::DistanceIntensity || c.content == StepContent::EchoesIntensity;
    const bool echoes =
        c.content == StepContent::Echoes || c.content == StepContent::EchoesIntensity;
    EXPECT_EQ(scan.intensities,
              intensity ? stepsOf(truth.intensities, geometry, 1) : std::vector<long>{});
    EXPECT_EQ(scan.echoRangesMm,
              echoes ? stepsOf(truth.echoRanges, geometry, slots) : std::vector<long>{});
    // Needs both flags: intensity alone fills only intensities, and echoes alone only echoRangesMm
    // and echoCounts.
    EXPECT_EQ(scan.echoIntensities, echoes && intensity
                                        ? stepsOf(truth.echoIntensities, geometry, slots)
                                        : std::vector<long>{});
    const std::vector<std::uint8_t> counts(truth.echoCounts.begin() + geometry.firstStep,
                                           truth.echoCounts.begin() + geometry.lastStep + 1);
    EXPECT_EQ(scan.echoCounts, echoes ? counts : std::vector<std::uint8_t>{});
    // Without a step of two echoes, the comparisons above could pass on a scene that never uses a
    // second slot.
    if (echoes) {
        EXPECT_NE(std::find(counts.begin(), counts.end(), 2), counts.end())
            << "the pane gives two echoes somewhere";
    }
    // Likewise guards against a scene whose intensities would not show the marker.
    if (intensity) {
        EXPECT_NE(std::find(scan.intensities.begin(), scan.intensities.end(),
                            sim::RoomScene::MARKER_INTENSITY),
                  scan.intensities.end())
            << "the marker stands out";
    }
    EXPECT_TRUE(sensor.stop()) << sensor.what();
}

INSTANTIATE_TEST_SUITE_P(Links, SensorStepContent, testing::ValuesIn(CONTENT_CASES),
                         qrk::test::CaseName());

// The A240, its unit wedged by any intensity or echo command: none is sent,
// each is told in one line, and distances still stream after them.
TEST(SensorStepContentRefused, TheDistanceOnlyClassIsNeverAskedAndStaysUsable) {
    qrk::test::CommandLogFile log;
    // The fault makes a wrongly sent command matter to the rest of the test, while the log shows
    // directly whether one was sent.
    auto simulator = SimProcess::start(
        {"--model", "A240", "--fault", "wedge-on-intensity", "--log", log.path()});
    ASSERT_TRUE(simulator) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(simulator->devicePath())) << sensor.what();
    const struct {
        StepContent content;
        const char* what;
    } asked[] = {{StepContent::DistanceIntensity, "intensity"},
                 {StepContent::Echoes, "echoes"},
                 {StepContent::EchoesIntensity, "echoes with intensity"}};
    // All three requests go to the same open sensor, so a refusal that left something behind would
    // upset the next one or the plain start() after the loop.
    for (const auto& a : asked) {
        EXPECT_FALSE(sensor.start(a.content));
        EXPECT_EQ(sensor.failure(), qrk::Failure::NotOffered);
        // The refusal counts as a bad request by the caller, not as a broken link, which fits the
        // sensor staying open.
        EXPECT_EQ(qrk::failureClass(sensor.failure()), qrk::FailureClass::BadInput);
        EXPECT_EQ(sensor.what(), simulator->devicePath() + ": this sensor sends no " + a.what +
                                     " (its class, of 1024 steps a turn, has no such command, "
                                     "and is never sent one: it can fall silent until its "
                                     "power is cycled)");
        EXPECT_TRUE(sensor.isOpen());
        EXPECT_FALSE(sensor.isStreaming());
    }
    // With no argument start() asks for distances alone, hence the empty intensities below.
    ASSERT_TRUE(sensor.start()) << sensor.what();
    qrk::Scan scan;
    ASSERT_TRUE(sensor.next(scan)) << sensor.what();
    EXPECT_TRUE(scan.intensities.empty());
    ASSERT_TRUE(sensor.close()) << sensor.what();
    // Read after close(), so the log covers the whole session, the successful stream included.
    for (const std::string& command : qrk::test::readLines(log.path())) {
        const std::string symbol = command.substr(0, 2);
        // The symbol is a command's first two characters, so any step range after it is caught
        // too.
        for (const char* never : {"GE", "ME", "HD", "HE", "ND", "NE"}) {
            EXPECT_NE(symbol, never) << command;
        }
    }
}

// A sensor that does not know the command is asked twice, then told; one
// that refuses only the first try streams.
TEST(SensorStepContentRefused, AnUnknownCommandIsAskedOnceMoreThenTold) {
    qrk::test::CommandLogFile log;
    auto simulator = SimProcess::start({"--model", "C270", "--tcp", "0", "--log", log.path()});
    ASSERT_TRUE(simulator) << qrk::test::lastStartError();
    qrk::Sensor sensor;
    ASSERT_TRUE(sensor.open(simulator->devicePath())) << sensor.what();
    // Unlike the A240, this class is really sent the command, and the message names the symbol
    // that was refused.
    EXPECT_FALSE(sensor.start(StepContent::Echoes));
    EXPECT_EQ(sensor.failure(), qrk::Failure::NotOffered);
    EXPECT_EQ(sensor.what(), simulator->devicePath() +
                                 ": this sensor sends no echoes (it does not know the command ND)");
    EXPECT_TRUE(sensor.isOpen());
    ASSERT_TRUE(sensor.start()) << sensor.what();
    ASSERT_TRUE(sensor.close()) << sensor.what();
    const std::vector<std::string> commands = qrk::test::readLines(log.path());
    // Counts whole commands: the first try and one retry. A third try, or a retry with other
    // steps, would fail here.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ND0000108001000"), 2);

    auto refusingOnce = SimProcess::start({"--model", "C270", "--fault", "refuse-first-intensity"});
    ASSERT_TRUE(refusingOnce) << qrk::test::lastStartError();
    // The same Sensor object is opened again on another simulator, after the close() above.
    ASSERT_TRUE(sensor.open(refusingOnce->devicePath())) << sensor.what();
    // The first refusal must stay hidden: the retry succeeds, so start() does too.
    ASSERT_TRUE(sensor.start(StepContent::DistanceIntensity)) << sensor.what();
    qrk::Scan scan;
    ASSERT_TRUE(sensor.next(scan)) << sensor.what();
    // One intensity for each range shows that the stream carries what was asked for.
    EXPECT_EQ(scan.intensities.size(), scan.rangesMm.size());
}

}  // namespace
