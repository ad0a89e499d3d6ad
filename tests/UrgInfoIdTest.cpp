// SPDX-License-Identifier: Apache-2.0
// urg-info --id: the serial number alone on one line, from urg-sim over a real
// pseudo-terminal and TCP, and from VV replies as real units send them played
// by a scripted peer on 127.0.0.1; asking nothing but the identity, and
// failing with one line on standard error and nothing on standard output.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "CaseName.h"
#include "CommandLogFile.h"
#include "FakeSensorReplies.h"
#include "FileLines.h"
#include "LoopbackListener.h"
#include "SimProcess.h"
#include "UrgInfoTestSupport.h"

namespace {

using qrk::test::operator<<;

using namespace qrk::test;

constexpr int NOT_ASKED = 1;

// A fixture of tests/data: its bytes after the comment lines at its top
// (its licence and what it shows).
std::string fixtureBytes(const std::string& name) {
    std::ifstream in(std::string(INFO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    std::size_t start = 0;
    while (start < text.size() && text[start] == '#') {
        const std::size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos)
            return std::string();
        start = lineEnd + 1;
    }
    return text.substr(start);
}

struct SimCase {
    const char* name;
    Lines simArguments;
    const char* serialNumber;
};

const SimCase SIM_CASES[] = {
    {"PtyA240", {"--model", "A240"}, "S0000001"},
    {"PtyC270", {"--model", "C270"}, "S0000030"},
    {"TcpC270", {"--model", "C270", "--tcp", "0"}, "S0000030"},
    // Found at its own rate and left there: no SS.
    {"Rs232At19200", {"--model", "A240", "--bit-rate", "19200"}, "S0000001"},
};

class UrgInfoIdOfSim : public testing::TestWithParam<SimCase> {};

TEST_P(UrgInfoIdOfSim, PrintsTheSerialNumberAloneAndAsksOnlyForTheIdentity) {
    const SimCase& c = GetParam();
    CommandLogFile commandLog;
    ASSERT_FALSE(commandLog.path().empty());
    Lines arguments = {"--log", commandLog.path()};
    arguments.insert(arguments.end(), c.simArguments.begin(), c.simArguments.end());
    auto sim = SimProcess::start(arguments);
    ASSERT_TRUE(sim) << lastStartError();
    InfoRun run = runInfo({"--id", sim->devicePath()});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.stdoutLines, Lines{c.serialNumber});
    EXPECT_EQ(run.stderrText, "");
    // No PP, no II, no SS, no stream: QT and SCIP2.0 to bring the sensor to a
    // known state, VV, and QT as the last word.
    EXPECT_EQ(readLines(commandLog.path()), (Lines{"QT", "SCIP2.0", "VV", "QT"}));
}

INSTANTIATE_TEST_SUITE_P(Links, UrgInfoIdOfSim, testing::ValuesIn(SIM_CASES), CaseName());

// A stream an earlier program left running is stopped, and the laser stays off.
TEST(UrgInfoId, StopsAStreamLeftRunningAndLeavesTheLaserOff) {
    auto sim = SimProcess::start({"--model", "C270", "--fault", "stream-on-open"});
    ASSERT_TRUE(sim) << lastStartError();
    InfoRun run = runInfo({"--id", sim->devicePath()});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.stdoutLines, Lines{"S0000030"});
    EXPECT_TRUE(quietWithLaserOff(sim->devicePath()));
}

TEST(UrgInfoId, TakesTheDeviceFromUrgDevice) {
    auto sim = SimProcess::start({"--model", "C270", "--exec", URG_INFO_PATH, "--id"});
    ASSERT_TRUE(sim) << lastStartError();
    EXPECT_EQ(sim->readStdoutLine(INFO_RUN_TIMEOUT), "S0000030");
    EXPECT_EQ(sim->waitForExit(INFO_RUN_TIMEOUT), 0) << sim->stderrText();
}

// A peer that answers as a sensor whose identity reply is `version`.
std::unique_ptr<LoopbackListener> sensorAnsweringVv(const std::string& version) {
    const std::map<std::string, std::string> replies = {
        {"QT", bareReply("QT", "00")}, {"SCIP2.0", bareReply("SCIP2.0", "0E")}, {"VV", version}};
    return LoopbackListener::startScripted(replies, "");
}

struct RecordedCase {
    const char* name;
    std::string version;      // the VV reply, byte for byte
    std::string printed;      // empty: nothing, a failure
    std::string failureText;  // after "urg-info: ADDRESS: "; empty: none
};

const RecordedCase RECORDED_CASES[] = {
    // As some real units send it: a line without a name, a wrong sum on SERI.
    {"WrongSumOnTheSerialsLine", fixtureBytes("vv-reply-wrong-serial-sum.txt"), "H0614967", ""},
    {"SerialNumberOfDigits", fieldsReply("VV", {{"VEND", "Example"}, {"SERI", "0920213"}}),
     "0920213", ""},
    // Whatever the sensor sends, a udev rule gets one name inside its folder.
    {"SerialThatWouldClimbOutOfTheFolder", fieldsReply("VV", {{"SERI", "../../etc/x y"}}),
     "_._.._etc_x_y", ""},
    // A device name is at most 255 bytes: a longer serial number makes none.
    {"SerialOfTheLongestName", fieldsReply("VV", {{"SERI", std::string(255, 'S')}}),
     std::string(255, 'S'), ""},
    {"SerialTooLongForADeviceName", fieldsReply("VV", {{"SERI", std::string(256, 'S')}}), "",
     "the sensor's serial number (SERI) is 256 bytes long; a device name takes at most 255"},
    {"SerialOfSixtyThousandBytes", fieldsReply("VV", {{"SERI", std::string(60000, 'S')}}), "",
     "the sensor's serial number (SERI) is 60000 bytes long; a device name takes at most 255"},
    {"NoSerialNumber", fieldsReply("VV", {{"VEND", "Example"}, {"PROT", "SCIP 2.0"}}), "",
     "the sensor's identity (VV) has no serial number (SERI)"},
    {"AnEmptySerialNumber", fieldsReply("VV", {{"SERI", ""}}), "",
     "the sensor's identity (VV) has no serial number (SERI)"},
    {"VvRefused", bareReply("VV", "0E"), "",
     "answers, but not in SCIP 2.0 (VV answered with status \"0E\"; is this the sensor's "
     "address and port? these sensors ship at 192.168.0.10, port 10940)"},
};

class UrgInfoIdOfRecordedReply : public testing::TestWithParam<RecordedCase> {};

TEST_P(UrgInfoIdOfRecordedReply, PrintsTheSerialNumberOrSaysWhyNot) {
    const RecordedCase& c = GetParam();
    ASSERT_FALSE(c.version.empty()) << "fixture missing";
    std::unique_ptr<LoopbackListener> sensor = sensorAnsweringVv(c.version);
    ASSERT_TRUE(sensor);
    InfoRun run = runInfo({"--id", sensor->address()});
    if (c.printed.empty()) {
        EXPECT_EQ(run.exitStatus, NOT_ASKED);
        EXPECT_EQ(run.stdoutLines, Lines());
        EXPECT_EQ(run.stderrText, "urg-info: " + sensor->address() + ": " + c.failureText + "\n");
    } else {
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        EXPECT_EQ(run.stdoutLines, Lines{c.printed});
        EXPECT_EQ(run.stderrText, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, UrgInfoIdOfRecordedReply, testing::ValuesIn(RECORDED_CASES),
                         CaseName());

// The same line as the report gives when nothing can be asked.
TEST(UrgInfoId, FailsWithTheReportsLineAndPrintsNothing) {
    const std::string device = "/dev/ttyACM-nonexistent";
    InfoRun report = runInfo({device});
    InfoRun run = runInfo({"--id", device});
    EXPECT_EQ(run.exitStatus, NOT_ASKED);
    EXPECT_EQ(run.stdoutLines, Lines());
    EXPECT_EQ(run.stderrText.rfind("urg-info: " + device + ": no such device (", 0), 0u)
        << run.stderrText;
    EXPECT_EQ(run.stderrText, report.stderrText);
}

}  // namespace
