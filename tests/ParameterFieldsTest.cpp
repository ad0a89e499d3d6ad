// SPDX-License-Identifier: Apache-2.0
#include "ParameterFields.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace {

using Fields = std::map<std::string, std::string>;

// Reads a sensor's parameter fields into a Geometry and checks both outcomes. A240 is a complete,
// valid set that the tests copy and change, so a refusal can come only from the one field a case
// alters. Good sets are checked by the step count, angles and scan period worked out from them.
// Bad ones must fail with BadParameters and a text that names the field, its value and the rule it
// breaks.
const Fields A240 = {{"MODL", "SIM-URG"}, {"DMIN", "20"},  {"DMAX", "5600"}, {"ARES", "1024"},
                     {"AMIN", "44"},      {"AMAX", "725"}, {"AFRT", "384"},  {"SCAN", "600"}};

TEST(Geometry, AnglesOfTheA240sLimitsAndFront) {
    qrk::Result<qrk::Geometry> read = qrk::geometryFromFields(A240);
    ASSERT_TRUE(read.ok()) << read.detail();
    const qrk::Geometry& geometry = *read;
    // Both limits count: 725 - 44 + 1.
    EXPECT_EQ(geometry.stepCount(), 682);
    // Step 44 (index 0), 725 (the last index) and the front, 384 (index 340).
    EXPECT_NEAR(geometry.angleRad(0), -2.08621, 1e-5);
    // (725 - 384) steps of 2 pi / 1024 each. Angles are counted from the front step, positive
    // towards higher steps.
    EXPECT_NEAR(geometry.angleRad(681), 2.09235, 1e-5);
    EXPECT_DOUBLE_EQ(geometry.angleRad(340), 0.0);
    EXPECT_NEAR(geometry.angleRad(341) - geometry.angleRad(340), 2 * M_PI / 1024, 1e-12);
    // 600 turns a minute are 10 a second, one scan a turn.
    EXPECT_EQ(geometry.scanPeriod(), std::chrono::milliseconds(100));
}

// The slowest and fastest motors a scanner can have are taken, with their periods.
TEST(Geometry, MotorSpeedsAtTheBoundsAreTaken) {
    using std::chrono::microseconds;
    // 60 s divided by the speed: 60 rpm gives 1 s, 6000 rpm gives 10 ms.
    const std::pair<const char*, microseconds> speeds[] = {{"60", microseconds(1000000)},
                                                           {"6000", microseconds(10000)}};
    for (const auto& [rpm, period] : speeds) {
        Fields fields = A240;
        fields["SCAN"] = rpm;
        qrk::Result<qrk::Geometry> read = qrk::geometryFromFields(fields);
        ASSERT_TRUE(read.ok()) << read.detail();
        EXPECT_EQ(read->scanPeriod(), period) << rpm;
    }
}

// One change to A240 and the exact text it must be refused with.
struct BadFieldCase {
    const char* field;
    const char* value;  // nullptr: the field is left out
    const char* problem;
};

// GoogleTest finds this by its name and prints a failed case's problem instead of the struct's raw
// bytes.
void PrintTo(const BadFieldCase& c, std::ostream* out) {
    *out << c.problem;
}

// The bounds hang together. DMIN ends at 262142 so that a DMAX above it still fits under 262143,
// and steps are numbered from 0, so AMIN, AMAX and AFRT must stay below ARES. A value must be
// digits and nothing else: a unit, a leading space or an empty text is refused.
const BadFieldCase BAD_FIELD_CASES[] = {
    {"AFRT", nullptr, "AFRT missing"},
    {"SCAN", nullptr, "SCAN missing"},
    {"DMIN", "-3", "DMIN is \"-3\", not 0 to 262142"},
    {"DMIN", "20mm", "DMIN is \"20mm\", not a plain number"},
    {"DMIN", "", "DMIN is \"\", not a plain number"},
    {"DMAX", "20", "DMAX is \"20\", not above DMIN 20"},
    {"DMAX", "262144", "DMAX is \"262144\", above 262143, the largest range a scan can carry"},
    {"ARES", "0", "ARES is \"0\", not 1 to 10000"},
    {"ARES", "10001", "ARES is \"10001\", not 1 to 10000"},
    {"AMIN", " 44", "AMIN is \" 44\", not a plain number"},
    {"AMIN", "-1", "AMIN is \"-1\", negative"},
    {"AMIN", "1024", "AMIN is \"1024\", not below ARES 1024"},
    {"AMAX", "43", "AMAX is \"43\", below AMIN 44"},
    {"AMAX", "1024", "AMAX is \"1024\", not below ARES 1024"},
    // More digits than any value: beyond the upper bound, whatever it is.
    {"AFRT", "99999999999", "AFRT is \"99999999999\", not below ARES 1024"},
    // A motor slower than any scanner's would have a silent sensor waited for minutes.
    {"SCAN", "1", "SCAN is \"1\", not 60 to 6000 rpm, the speeds a scanner's motor turns at"},
    {"SCAN", "59", "SCAN is \"59\", not 60 to 6000 rpm, the speeds a scanner's motor turns at"},
    {"SCAN", "6001", "SCAN is \"6001\", not 60 to 6000 rpm, the speeds a scanner's motor turns at"},
};

class SensorGeometryFields : public testing::TestWithParam<BadFieldCase> {};

TEST_P(SensorGeometryFields, MissingOrNonsenseFieldsAreNamed) {
    const BadFieldCase& c = GetParam();
    Fields fields = A240;
    // Must come before the assignment below, which would build a string from a null pointer.
    if (c.value == nullptr) {
        fields.erase(c.field);
    } else {
        fields[c.field] = c.value;
    }
    qrk::Result<qrk::Geometry> read = qrk::geometryFromFields(fields);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.failure(), qrk::Failure::BadParameters);
    // Compared whole, so a change to the wording in the parser needs the same change in the table.
    EXPECT_EQ(read.detail(), c.problem);
}

// Names from the field and the value's shape, for one readable line each.
std::string caseName(const testing::TestParamInfo<BadFieldCase>& param) {
    std::string name = param.param.field;
    const char* value = param.param.value;
    // GoogleTest wants unique names without punctuation, so the value itself cannot be used. The
    // index keeps rows of one field apart: the DMIN rows become DMINValue2, DMINValue3 and
    // DMINValue4.
    name += value == nullptr ? "Missing" : "Value" + std::to_string(param.index);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fields, SensorGeometryFields, testing::ValuesIn(BAD_FIELD_CASES),
                         caseName);

}  // namespace
