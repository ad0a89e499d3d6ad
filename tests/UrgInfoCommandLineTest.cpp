// SPDX-License-Identifier: Apache-2.0
// urg-info's command line: what it does, which device it asks, and what is
// bad usage.

#include "InfoCommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;
using Action = qrk::info::InfoCommand::Action;

// One command line with the URG_DEVICE value beside it, and everything the parser should return
// for both. The rows are filled by position, so the field order is part of the table:
// expectedDevice and expectedError are both strings, and swapping them would still compile.
struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* urgDevice;  // null: URG_DEVICE is not set
    Action expectedAction;
    // Empty in the rows for help and bad usage, even where the arguments named a device; the other
    // rows expect the device that was chosen.
    std::string expectedDevice;
    // The whole message, compared exactly; empty in every row whose action is not BadUsage.
    std::string expectedError;
    // False also where --json was given but the command line is refused, as in
    // TwoDevicesAmongOptions: a refused line hands back none of the options it had read.
    bool expectedJson = false;
    // No value means that no time limit is handed back, which is not the same as a limit of zero;
    // --duration=0 is refused.
    std::optional<std::chrono::milliseconds> expectedDuration;
};

// The device rows fix an order of precedence: an argument first, then a non-empty URG_DEVICE, then
// /dev/ttyACM0. The duration rows fix the conversion from seconds to whole milliseconds: 2.5 gives
// 2500 ms, and 0.0015, which is 1.5 ms, gives 2 ms, so the fraction is not cut off. 31622401 is
// one second over the limit that the message names. HelpWinsOverTheRest puts an unknown option
// before -h, so the parser may not stop at the first error.
const CommandCase COMMAND_CASES[] = {
    {"NothingGiven", {}, nullptr, Action::Report, "/dev/ttyACM0", "", false, std::nullopt},
    {"UrgDeviceReplacesTheDefault",
     {},
     "/dev/ttyUSB1",
     Action::Report,
     "/dev/ttyUSB1",
     "",
     false,
     std::nullopt},
    {"AnEmptyUrgDeviceIsNotSet", {}, "", Action::Report, "/dev/ttyACM0", "", false, std::nullopt},
    {"TheArgumentWinsOverUrgDevice",
     {"/dev/ttyACM2"},
     "/dev/ttyUSB1",
     Action::Report,
     "/dev/ttyACM2",
     "",
     false,
     std::nullopt},
    {"Help", {"--help"}, nullptr, Action::ShowHelp, "", "", false, std::nullopt},
    {"ShortHelp", {"-h"}, nullptr, Action::ShowHelp, "", "", false, std::nullopt},
    {"TwoDevices",
     {"/dev/ttyACM0", "/dev/ttyACM1"},
     nullptr,
     Action::BadUsage,
     "",
     "one device at most, got 2: /dev/ttyACM0 and /dev/ttyACM1",
     false,
     std::nullopt},
    {"UnknownOption",
     {"--verbose"},
     nullptr,
     Action::BadUsage,
     "",
     "unknown option --verbose",
     false,
     std::nullopt},
    {"EmptyDevice",
     {""},
     nullptr,
     Action::BadUsage,
     "",
     "the device is empty",
     false,
     std::nullopt},
    {"SerialNumber", {"--id"}, nullptr, Action::Identify, "/dev/ttyACM0", "", false, std::nullopt},
    {"SerialNumberOfADevice",
     {"/dev/ttyACM1", "--id"},
     "/dev/ttyUSB1",
     Action::Identify,
     "/dev/ttyACM1",
     "",
     false,
     std::nullopt},
    {"Watch", {"--watch"}, "192.168.0.10", Action::Watch, "192.168.0.10", "", false, std::nullopt},
    {"WatchAsJsonForSeconds",
     {"--json", "--watch", "--duration", "2.5", "/dev/ttyACM1"},
     nullptr,
     Action::Watch,
     "/dev/ttyACM1",
     "",
     true,
     2500ms},
    {"DurationAfterEquals",
     {"--watch", "--duration=10"},
     nullptr,
     Action::Watch,
     "/dev/ttyACM0",
     "",
     false,
     10000ms},
    {"DurationToTheMillisecond",
     {"--watch", "--duration", "0.0015"},
     nullptr,
     Action::Watch,
     "/dev/ttyACM0",
     "",
     false,
     2ms},
    {"HelpWinsOverTheRest",
     {"--watch", "--bogus", "-h"},
     nullptr,
     Action::ShowHelp,
     "",
     "",
     false,
     std::nullopt},
    {"IdAndWatch",
     {"--id", "--watch"},
     nullptr,
     Action::BadUsage,
     "",
     "--id and --watch cannot go together",
     false,
     std::nullopt},
    {"JsonWithoutWatch",
     {"--json"},
     nullptr,
     Action::BadUsage,
     "",
     "--json goes with --watch only",
     false,
     std::nullopt},
    {"IntensityWithoutWatch",
     {"--intensity"},
     nullptr,
     Action::BadUsage,
     "",
     "--intensity goes with --watch only",
     false,
     std::nullopt},
    {"EchoesWithId",
     {"--id", "--echoes"},
     nullptr,
     Action::BadUsage,
     "",
     "--echoes goes with --watch only",
     false,
     std::nullopt},
    {"DurationWithId",
     {"--id", "--duration", "3"},
     nullptr,
     Action::BadUsage,
     "",
     "--duration goes with --watch only",
     false,
     std::nullopt},
    {"DurationWithoutSeconds",
     {"--watch", "--duration"},
     nullptr,
     Action::BadUsage,
     "",
     "--duration needs a value",
     false,
     std::nullopt},
    {"DurationNotANumber",
     {"--watch", "--duration", "ten"},
     nullptr,
     Action::BadUsage,
     "",
     "--duration 'ten': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5",
     false,
     std::nullopt},
    {"DurationZero",
     {"--watch", "--duration=0"},
     nullptr,
     Action::BadUsage,
     "",
     "--duration '0': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5",
     false,
     std::nullopt},
    {"DurationBeyondAYear",
     {"--watch", "--duration", "31622401"},
     nullptr,
     Action::BadUsage,
     "",
     "--duration '31622401': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5",
     false,
     std::nullopt},
    {"DurationNotFinite",
     {"--watch", "--duration", "inf"},
     nullptr,
     Action::BadUsage,
     "",
     "--duration 'inf': expected seconds from 0.001 to 31622400, e.g. 10 or 2.5",
     false,
     std::nullopt},
    {"TwoDevicesAmongOptions",
     {"--watch", "/dev/ttyACM0", "--json", "/dev/ttyACM1"},
     nullptr,
     Action::BadUsage,
     "",
     "one device at most, got 2: /dev/ttyACM0 and /dev/ttyACM1",
     false,
     std::nullopt},
};

class UrgInfoCommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(UrgInfoCommandLine, ChoosesTheDeviceOrSaysWhatIsWrong) {
    const CommandCase& c = GetParam();
    // The value of URG_DEVICE goes in as an argument, so a row can stand for a set, empty or
    // missing variable without changing the test process's environment.
    qrk::info::InfoCommand command = qrk::info::parseCommandLine(c.arguments, c.urgDevice);
    // These are EXPECT checks, not ASSERT, so one run shows each field that differs.
    EXPECT_EQ(command.action, c.expectedAction);
    EXPECT_EQ(command.device, c.expectedDevice);
    EXPECT_EQ(command.error, c.expectedError);
    EXPECT_EQ(command.json, c.expectedJson);
    EXPECT_EQ(command.duration, c.expectedDuration);
}

// A new row in the table becomes a test of its own. CaseName() supplies the last part of its name,
// which GoogleTest requires to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Arguments, UrgInfoCommandLine, testing::ValuesIn(COMMAND_CASES),
                         qrk::test::CaseName());

// What each step of the watched stream carries, as the flags ask.
struct ContentCase {
    const char* name;
    // Only the flags under test; the test itself puts --watch in front of them.
    std::vector<std::string> flags;
    qrk::StepContent expected;
};

// The two flags are independent, so the table holds all four combinations, from neither to both.
const ContentCase CONTENT_CASES[] = {
    {"Distances", {}, qrk::StepContent::Distance},
    {"Intensity", {"--intensity"}, qrk::StepContent::DistanceIntensity},
    {"Echoes", {"--echoes"}, qrk::StepContent::Echoes},
    {"EchoesWithIntensity", {"--echoes", "--intensity"}, qrk::StepContent::EchoesIntensity},
};

class UrgInfoWatchContent : public testing::TestWithParam<ContentCase> {};

TEST_P(UrgInfoWatchContent, AsksForWhatTheFlagsName) {
    // --watch has to be there: --intensity or --echoes without it is bad usage, as the command
    // table shows. The last row therefore parses as --watch --echoes --intensity.
    std::vector<std::string> arguments = {"--watch"};
    arguments.insert(arguments.end(), GetParam().flags.begin(), GetParam().flags.end());
    const qrk::info::InfoCommand command = qrk::info::parseCommandLine(arguments, nullptr);
    // If the parser refuses the flags, its own message is printed with the failure.
    EXPECT_EQ(command.action, Action::Watch) << command.error;
    EXPECT_EQ(command.content, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Flags, UrgInfoWatchContent, testing::ValuesIn(CONTENT_CASES),
                         qrk::test::CaseName());

}  // namespace
