// SPDX-License-Identifier: Apache-2.0
// The urg-info program against urg-sim over a real pseudo-terminal and real
// TCP on 127.0.0.1: its lines for both models on every kind of link, the
// commands it sends (QT last, no stream, no laser), the states an earlier
// client leaves behind, and the device URG_DEVICE names.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CaseName.h"
#include "FakeSensorReplies.h"
#include "FileLines.h"
#include "LoopbackListener.h"
#include "PtyClient.h"
#include "SimProcess.h"
#include "UrgInfoTestSupport.h"

namespace {

using qrk::test::operator<<;

using namespace qrk::test;

// What urg-sim's models say about themselves, but the sensor's bit rate,
// which the link may change, and its time, which changes on its own.
const Lines A240_LINES = {"Vendor: Example Sensors Inc.",
                          "Product: SIM-URG",
                          "Firmware: 1.0.0(01/Jan./2024)",
                          "Protocol: SCIP 2.0",
                          "Serial number: S0000001",
                          "Model: SIM-URG",
                          "Distance range: 20 to 5600 mm",
                          "Angular resolution: 0.3516\u00b0 (1024 steps per turn)",
                          "Measurable steps: 44 to 725 (682 readings), front 384",
                          "Scan rate: 600 rpm (10.0 scans/s)",
                          "Streams: distances only (its class, of 1024 steps a turn, is never sent "
                          "an intensity or echo command)",
                          "Laser: OFF",
                          "Motor speed: Initial(600[rpm])",
                          "Measurement mode: IDLE"};
const Lines C270_LINES = {"Vendor: Example Sensors Inc.",
                          "Product: SIM-URG-30",
                          "Firmware: 1.0.0(01/Jan./2024)",
                          "Protocol: SCIP 2.0",
                          "Serial number: S0000030",
                          "Model: SIM-URG-30",
                          "Distance range: 23 to 30000 mm",
                          "Angular resolution: 0.25\u00b0 (1440 steps per turn)",
                          "Measurable steps: 0 to 1080 (1081 readings), front 540",
                          "Scan rate: 2400 rpm (40.0 scans/s)",
                          "Streams: distances, and intensity by its class; echoes only where a "
                          "stream of them starts (urg-info --watch --echoes)",
                          "Laser: OFF",
                          "Motor speed: Initial(2400[rpm])",
                          "Measurement mode: IDLE"};
constexpr char HEALTHY[] = "Status: Sensor works well.";

// A model on a link, and what urg-info says about the sensor's bit rate and
// the link.
struct LinkCase {
    const char* name;
    const char* model;
    Lines simArguments;
    std::string sensorBitRate;  // II's, as sent
    std::string transport;
    std::string linkBitRate;
};

const LinkCase LINK_CASES[] = {
    {"UsbA240", "A240", {}, "19200[bps]", "serial", "115200 bit/s"},
    {"UsbC270", "C270", {}, "19200[bps]", "serial", "115200 bit/s"},
    {"TcpA240", "A240", {"--tcp", "0"}, "19200[bps]", "tcp", "none (not a serial line)"},
    {"TcpC270", "C270", {"--tcp", "0"}, "19200[bps]", "tcp", "none (not a serial line)"},
    // An RS-232 sensor at its default rate is asked to change to the rate wanted.
    {"Rs232FoundAt19200",
     "A240",
     {"--bit-rate", "19200"},
     "115200[bps]",
     "serial",
     "115200 bit/s (found at 19200 bit/s)"},
    // One that cannot change is used at the rate it was found at.
    {"Rs232RefusingAt38400",
     "C270",
     {"--bit-rate", "38400", "--fault", "no-ss"},
     "38400[bps]",
     "serial",
     "38400 bit/s"},
};

Lines expectedLines(const char* model, const std::string& sensorBitRate, const std::string& device,
                    const std::string& transport, const std::string& linkBitRate) {
    Lines lines = std::string(model) == "A240" ? A240_LINES : C270_LINES;
    lines.insert(lines.end(), {"Sensor bit rate: " + sensorBitRate, HEALTHY, "Device: " + device,
                               "Transport: " + transport, "Link bit rate: " + linkBitRate});
    return lines;
}

// True, or what is wrong: urg-info asked VV once, then PP and II, and sent QT
// last; before, only what brings a sensor to a known state (QT, SCIP2.0, SS
// to the rate wanted): never a stream, a scan or the laser.
testing::AssertionResult askedOnlyAndStoppedLast(const Lines& commands) {
    static const std::set<std::string> PREPARING = {"QT", "SCIP2.0", "SS115200"};
    const Lines tail = {"PP", "VV", "II", "QT"};
    if (commands.size() < tail.size() ||
        !std::equal(tail.begin(), tail.end(), commands.end() - tail.size())) {
        return testing::AssertionFailure() << "does not end in PP, VV, II, QT";
    }
    for (auto command = commands.begin(); command != commands.end() - tail.size(); ++command) {
        if (PREPARING.count(*command) == 0) {
            return testing::AssertionFailure() << "sent " << *command << " first";
        }
    }
    return testing::AssertionSuccess();
}

class UrgInfoLink : public testing::TestWithParam<LinkCase> {};

TEST_P(UrgInfoLink, PrintsTheSensorsLinesAndAsksNothingElse) {
    const LinkCase& c = GetParam();
    CommandLogFile commandLog;
    ASSERT_FALSE(commandLog.path().empty());
    const std::string log = commandLog.path();
    Lines arguments = {"--model", c.model, "--log", log};
    arguments.insert(arguments.end(), c.simArguments.begin(), c.simArguments.end());
    auto sim = SimProcess::start(arguments);
    ASSERT_TRUE(sim) << lastStartError();
    InfoRun run = runInfo({sim->devicePath()});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(
        withoutSensorTime(run.stdoutLines),
        expectedLines(c.model, c.sensorBitRate, sim->devicePath(), c.transport, c.linkBitRate));
    // The log is written before each reply goes out, so it is complete by now.
    EXPECT_TRUE(askedOnlyAndStoppedLast(readLines(log)));
}

INSTANTIATE_TEST_SUITE_P(Links, UrgInfoLink, testing::ValuesIn(LINK_CASES), CaseName());

// States an earlier client can leave the sensor in, on a link.
struct StartStateCase {
    const char* name;
    const char* fault;
    bool overTcp;
};

const StartStateCase START_STATES[] = {
    {"StreamRunning", "stream-on-open", false},
    {"StreamRunningOverTcp", "stream-on-open", true},
    {"Scip11", "scip1", false},
};

class UrgInfoStartState : public testing::TestWithParam<StartStateCase> {};

TEST_P(UrgInfoStartState, IsLeftWithTheStreamStoppedAndTheLaserOff) {
    const StartStateCase& c = GetParam();
    CommandLogFile commandLog;
    ASSERT_FALSE(commandLog.path().empty());
    const std::string log = commandLog.path();
    Lines arguments = {"--model", "C270", "--fault", c.fault, "--log", log};
    if (c.overTcp) {
        arguments.insert(arguments.end(), {"--tcp", "0"});
    }
    auto sim = SimProcess::start(arguments);
    ASSERT_TRUE(sim) << lastStartError();
    InfoRun run = runInfo({sim->devicePath()});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    // Not a byte of the stream among the lines.
    EXPECT_EQ(withoutSensorTime(run.stdoutLines),
              expectedLines("C270", "19200[bps]", sim->devicePath(), c.overTcp ? "tcp" : "serial",
                            c.overTcp ? "none (not a serial line)" : "115200 bit/s"));
    EXPECT_TRUE(askedOnlyAndStoppedLast(readLines(log)));
    if (c.overTcp) {
        return;  // the simulator stops measuring when its client goes
    }

    // Afterwards the line stays quiet and the sensor says its laser is off.
    EXPECT_TRUE(quietWithLaserOff(sim->devicePath()));
}

INSTANTIATE_TEST_SUITE_P(States, UrgInfoStartState, testing::ValuesIn(START_STATES), CaseName());

TEST(UrgInfo, TakesTheDeviceFromUrgDeviceAsUrgSimSetsIt) {
    auto sim = SimProcess::start({"--exec", URG_INFO_PATH});
    ASSERT_TRUE(sim) << lastStartError();
    Lines printed;
    while (std::optional<std::string> line = sim->readStdoutLine(INFO_RUN_TIMEOUT)) {
        printed.push_back(*line);
    }
    EXPECT_EQ(sim->waitForExit(INFO_RUN_TIMEOUT), 0) << sim->stderrText();
    // The report alone, urg-sim's pseudo-terminal in its Device line.
    const auto deviceLine = std::find_if(
        printed.begin(), printed.end(),
        [](const std::string& line) { return line.rfind("Device: /dev/pts/", 0) == 0; });
    ASSERT_NE(deviceLine, printed.end());
    EXPECT_EQ(
        withoutSensorTime(printed),
        expectedLines("A240", "19200[bps]", deviceLine->substr(std::string("Device: ").size()),
                      "serial", "115200 bit/s"));
}

// What a sensor sends is shown escaped: an escape sequence cannot clear the
// screen, a NUL does not cut the value, a line feed does not forge a line.
TEST(UrgInfo, ShowsTheSensorsTextEscaped) {
    const std::map<std::string, std::string> replies = {
        {"QT", bareReply("QT", "00")},
        {"SCIP2.0", bareReply("SCIP2.0", "0E")},
        {"VV", fieldsReply("VV", {{"VEND", "Evil\x1b[2J\x1b[H"},
                                  {"PROD", std::string("SIM\0URG", 7)},
                                  {"SERI", "S1"}})},
        {"PP", fieldsReply("PP", A240_PARAMETERS)},
        {"II", fieldsReply("II", {{"STAT", "ok\rStatus: forged"}})},
    };
    std::unique_ptr<LoopbackListener> sensor = LoopbackListener::startScripted(replies, "");
    ASSERT_TRUE(sensor);
    InfoRun run = runInfo({sensor->address()});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    const std::set<std::string> printed(run.stdoutLines.begin(), run.stdoutLines.end());
    for (const char* line :
         {"Vendor: Evil\\x1b[2J\\x1b[H", "Product: SIM\\x00URG", "Status: ok\\rStatus: forged"}) {
        EXPECT_EQ(printed.count(line), 1u) << line;
    }
    for (const std::string& line : run.stdoutLines) {
        EXPECT_EQ(line.find_first_of(std::string("\x1b\r\0", 3)), std::string::npos) << line;
    }
}

}  // namespace
