// SPDX-License-Identifier: Apache-2.0
// The serial number as urg-info --id prints it for a udev rule: serial
// numbers as sensors send them stay as they are; whatever else a sensor
// sends becomes one safe file name.

#include "SerialName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"

namespace {

using qrk::test::operator<<;

struct NameCase {
    const char* name;
    std::string serial;
    std::string expected;
};

const NameCase NAME_CASES[] = {
    {"AsSensorsSendIt", "H0614967", "H0614967"},
    {"DigitsOnly", "0920213", "0920213"},
    {"DashDotUnderscore", "S-01.2_b", "S-01.2_b"},
    {"SpacesAround", "  H0614967\t", "H0614967"},
    // A space would make two names of one in a udev SYMLINK, a slash a folder.
    {"SpaceInside", "H06 14967", "H06_14967"},
    {"Slash", "a/b", "a_b"},
    {"ClimbsOut", "../../etc/passwd", "_._.._etc_passwd"},
    {"DotDot", "..", "_."},
    {"Hidden", ".serial", "_serial"},
    {"Quote", "x\"y;rm", "x_y_rm"},
    {"PercentAndDollar", "%c$env", "_c_env"},
    {"NotAscii", "S\xc3\xa9rie", "S__rie"},
    {"ControlByte", "S\x01X", "S_X"},
    {"Empty", "", ""},
    {"OnlySpaces", "   ", ""},
};

class UrgInfoSerialName : public testing::TestWithParam<NameCase> {};

TEST_P(UrgInfoSerialName, IsOneSafeFileName) {
    const NameCase& c = GetParam();
    EXPECT_EQ(qrk::info::serialAsName(c.serial), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Serials, UrgInfoSerialName, testing::ValuesIn(NAME_CASES),
                         qrk::test::CaseName());

}  // namespace
