// The urg-info program against urg-sim over a real pseudo-terminal: its
// lines for both models, the commands it sends (QT last, no stream, no
// laser), a stream left running, its failure texts and its usage.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ChildProcess.h"
#include "FileLines.h"
#include "PtyClient.h"
#include "SilentPty.h"
#include "SimProcess.h"
#include "UrgCtrl.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using qrk::test::SimProcess;

constexpr int NOT_ASKED = 1;
constexpr int BAD_USAGE = 2;
// The library gives up connecting within 2 s; the queries after take less.
constexpr auto RUN_TIMEOUT = 5s;
// A failure to connect comes within the library's 2 s, start-up included.
constexpr auto CONNECT_LIMIT = 2500ms;
// The rate urg-info asks for, as the viewer does.
constexpr long VIEWER_BIT_RATE = 115200;

struct InfoRun {
    int exitStatus = -1;
    Lines stdoutLines;
    std::string stderrText;
};

Lines splitLines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// Runs urg-info with `arguments`, URG_DEVICE unset unless `environment` sets it.
InfoRun runInfo(const Lines& arguments, const Lines& environment = {}) {
    qrk::test::SpawnOptions options;
    options.argv = {URG_INFO_PATH};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.setEnv = environment;
    if (environment.empty()) {
        options.unsetEnv = {"URG_DEVICE"};
    }
    qrk::test::ChildProcess child(options);
    std::optional<int> status = child.waitForExit(RUN_TIMEOUT);
    InfoRun run;
    run.exitStatus = status ? *status : child.kill();
    run.stdoutLines = splitLines(child.stdoutText());
    run.stderrText = child.stderrText();
    return run;
}

// A folder of its own for each test, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/urg-info-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// The sensor time changes from run to run: its line is checked by its form.
const std::regex SENSOR_TIME("Sensor time: [0-9A-F]{6}");
constexpr char SENSOR_TIME_NAME[] = "Sensor time: ";

// `lines` with the sensor time's line checked and taken out.
Lines withoutSensorTime(Lines lines) {
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        if (line->rfind(SENSOR_TIME_NAME, 0) == 0) {
            EXPECT_TRUE(std::regex_match(*line, SENSOR_TIME)) << *line;
            lines.erase(line);
            return lines;
        }
    }
    ADD_FAILURE() << "no sensor time line";
    return lines;
}

struct ModelCase {
    const char* name;  // the simulator's model
    Lines expected;    // without the sensor time and the device
};

void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.name;
}

const ModelCase MODEL_CASES[] = {
    {"A240",
     {"Vendor: Example Sensors Inc.", "Product: SIM-URG", "Firmware: 1.0.0(01/Jan./2024)",
      "Protocol: SCIP 2.0", "Serial number: S0000001", "Model: SIM-URG",
      "Distance range: 20 to 5600 mm", "Angular resolution: 0.3516\u00b0 (1024 steps per turn)",
      "Measurable steps: 44 to 725 (682 readings), front 384", "Scan rate: 600 rpm (10.0 scans/s)",
      "Laser: OFF", "Motor speed: Initial(600[rpm])", "Measurement mode: IDLE",
      "Sensor bit rate: 19200[bps]", "Status: Sensor works well.", "Transport: serial",
      "Link bit rate: 115200 bit/s"}},
    {"C270",
     {"Vendor: Example Sensors Inc.", "Product: SIM-URG-30", "Firmware: 1.0.0(01/Jan./2024)",
      "Protocol: SCIP 2.0", "Serial number: S0000030", "Model: SIM-URG-30",
      "Distance range: 23 to 30000 mm", "Angular resolution: 0.25\u00b0 (1440 steps per turn)",
      "Measurable steps: 0 to 1080 (1081 readings), front 540",
      "Scan rate: 2400 rpm (40.0 scans/s)", "Laser: OFF", "Motor speed: Initial(2400[rpm])",
      "Measurement mode: IDLE", "Sensor bit rate: 19200[bps]", "Status: Sensor works well.",
      "Transport: serial", "Link bit rate: 115200 bit/s"}},
};

// The expected lines with the device's line in its place, before the transport.
Lines withDevice(Lines expected, const std::string& device) {
    expected.insert(expected.end() - 2, "Device: " + device);
    return expected;
}

class UrgInfoModel : public testing::TestWithParam<ModelCase> {};

TEST_P(UrgInfoModel, PrintsTheSensorsLinesAndAsksNothingElse) {
    const ModelCase& c = GetParam();
    ScratchDir scratch;
    const std::string log = scratch / "commands.txt";
    auto sim = SimProcess::start({"--model", c.name, "--log", log});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    InfoRun run = runInfo({sim->devicePath()});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    EXPECT_EQ(withoutSensorTime(run.stdoutLines), withDevice(c.expected, sim->devicePath()));
    // The log is written before each reply goes out, so it is complete by now.
    EXPECT_EQ(qrk::test::readLines(log), Lines({"QT", "SCIP2.0", "VV", "PP", "II", "QT"}));
}

INSTANTIATE_TEST_SUITE_P(Models, UrgInfoModel, testing::ValuesIn(MODEL_CASES),
                         qrk::test::CaseName());

// States an earlier session can leave the sensor in.
struct StartStateCase {
    const char* name;
    const char* fault;
};

void PrintTo(const StartStateCase& c, std::ostream* out) {
    *out << c.fault;
}

const StartStateCase START_STATES[] = {
    {"StreamRunning", "stream-on-open"},
    {"Scip11", "scip1"},
};

class UrgInfoStartState : public testing::TestWithParam<StartStateCase> {};

TEST_P(UrgInfoStartState, IsLeftWithTheStreamStoppedAndTheLaserOff) {
    ScratchDir scratch;
    const std::string log = scratch / "commands.txt";
    auto sim = SimProcess::start({"--model", "C270", "--fault", GetParam().fault, "--log", log});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    InfoRun run = runInfo({sim->devicePath()});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    // Not a byte of the stream among the lines.
    EXPECT_EQ(withoutSensorTime(run.stdoutLines),
              withDevice(MODEL_CASES[1].expected, sim->devicePath()));

    Lines commands = qrk::test::readLines(log);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "QT");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "VV"), 1);
    for (const std::string& command : commands) {
        EXPECT_TRUE(command == "QT" || command == "SCIP2.0" || command == "VV" || command == "PP" ||
                    command == "II")
            << "sent " << command;
    }

    // Afterwards the line stays quiet and the sensor says its laser is off.
    auto client = qrk::test::PtyClient::open(sim->devicePath());
    ASSERT_TRUE(client);
    EXPECT_EQ(client->readFor(300ms), "");
    std::optional<std::string> status = client->request("II\n");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\nLASR:OFF;"), std::string::npos) << *status;
    EXPECT_NE(status->find("\nMESM:IDLE;"), std::string::npos) << *status;
}

INSTANTIATE_TEST_SUITE_P(Faults, UrgInfoStartState, testing::ValuesIn(START_STATES),
                         qrk::test::CaseName());

TEST(UrgInfo, TakesTheDeviceFromUrgDeviceAsUrgSimSetsIt) {
    auto sim = SimProcess::start({"--exec", URG_INFO_PATH});
    ASSERT_TRUE(sim) << qrk::test::lastStartError();
    Lines printed;
    while (std::optional<std::string> line = sim->readStdoutLine(RUN_TIMEOUT)) {
        printed.push_back(*line);
    }
    EXPECT_EQ(sim->waitForExit(RUN_TIMEOUT), 0) << sim->stderrText();
    EXPECT_EQ(withoutSensorTime(printed), withDevice(MODEL_CASES[0].expected, sim->devicePath()));
}

// What the viewer's library says when it cannot connect to `device`.
std::string viewerText(const std::string& device) {
    unsetenv("URG_DEVICE");
    qrk::UrgCtrl urg;
    EXPECT_FALSE(urg.connect(device.c_str(), VIEWER_BIT_RATE));
    return urg.what();
}

// Devices that cannot be asked, each made by the test.
struct UnreachableCase {
    const char* name;
    bool silentPort;  // a pseudo-terminal nobody answers on; else a path with nothing there
};

void PrintTo(const UnreachableCase& c, std::ostream* out) {
    *out << c.name;
}

const UnreachableCase UNREACHABLE_CASES[] = {
    {"MissingDevice", false},
    {"SilentPort", true},
};

class UrgInfoUnreachable : public testing::TestWithParam<UnreachableCase> {};

TEST_P(UrgInfoUnreachable, SaysWhatTheViewerSaysOnStandardErrorWithinTheBudget) {
    qrk::test::SilentPty pty;
    const std::string device = GetParam().silentPort ? pty.slavePath() : "/dev/ttyACM-nonexistent";
    ASSERT_FALSE(device.empty());
    const std::string expected = "urg-info: " + viewerText(device) + "\n";
    const auto start = std::chrono::steady_clock::now();
    InfoRun run = runInfo({device});
    EXPECT_LT(std::chrono::steady_clock::now() - start, CONNECT_LIMIT);
    EXPECT_EQ(run.exitStatus, NOT_ASKED);
    EXPECT_EQ(run.stdoutLines, Lines());
    EXPECT_EQ(run.stderrText, expected);
    EXPECT_NE(expected.find(device + ": "), std::string::npos) << expected;
}

INSTANTIATE_TEST_SUITE_P(Devices, UrgInfoUnreachable, testing::ValuesIn(UNREACHABLE_CASES),
                         qrk::test::CaseName());

TEST(UrgInfoUsage, HelpGoesToStandardOutput) {
    InfoRun run = runInfo({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    ASSERT_FALSE(run.stdoutLines.empty());
    EXPECT_EQ(run.stdoutLines.front(), "Usage: urg-info [DEVICE]");
    EXPECT_EQ(run.stderrText, "");
}

TEST(UrgInfoUsage, TwoDevicesAreBadUsage) {
    InfoRun run = runInfo({"/dev/ttyACM0", "/dev/ttyACM1"});
    EXPECT_EQ(run.exitStatus, BAD_USAGE);
    EXPECT_EQ(run.stdoutLines, Lines());
    Lines errors = splitLines(run.stderrText);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "urg-info: one device at most, got 2 arguments");
    EXPECT_EQ(errors[1], "Usage: urg-info [DEVICE]");
}

}  // namespace
