// urg-info's command line: which device it asks, and what is bad usage.

#include "InfoCommandLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"

namespace {

using qrk::test::operator<<;

using Action = qrk::info::InfoCommand::Action;

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* urgDevice;  // null: URG_DEVICE is not set
    Action expectedAction;
    std::string expectedDevice;
    std::string expectedError;
};

const CommandCase COMMAND_CASES[] = {
    {"NothingGiven", {}, nullptr, Action::Report, "/dev/ttyACM0", ""},
    {"UrgDeviceReplacesTheDefault", {}, "/dev/ttyUSB1", Action::Report, "/dev/ttyUSB1", ""},
    {"AnEmptyUrgDeviceIsNotSet", {}, "", Action::Report, "/dev/ttyACM0", ""},
    {"TheArgumentWinsOverUrgDevice",
     {"/dev/ttyACM2"},
     "/dev/ttyUSB1",
     Action::Report,
     "/dev/ttyACM2",
     ""},
    {"Help", {"--help"}, nullptr, Action::ShowHelp, "", ""},
    {"ShortHelp", {"-h"}, nullptr, Action::ShowHelp, "", ""},
    {"TwoDevices",
     {"/dev/ttyACM0", "/dev/ttyACM1"},
     nullptr,
     Action::BadUsage,
     "",
     "one device at most, got 2 arguments"},
    {"UnknownOption", {"--verbose"}, nullptr, Action::BadUsage, "", "unknown option --verbose"},
    {"EmptyDevice", {""}, nullptr, Action::BadUsage, "", "the device is empty"},
};

class UrgInfoCommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(UrgInfoCommandLine, ChoosesTheDeviceOrSaysWhatIsWrong) {
    const CommandCase& c = GetParam();
    qrk::info::InfoCommand command = qrk::info::parseCommandLine(c.arguments, c.urgDevice);
    EXPECT_EQ(command.action, c.expectedAction);
    EXPECT_EQ(command.device, c.expectedDevice);
    EXPECT_EQ(command.error, c.expectedError);
}

INSTANTIATE_TEST_SUITE_P(Arguments, UrgInfoCommandLine, testing::ValuesIn(COMMAND_CASES),
                         qrk::test::CaseName());

}  // namespace
