/*
 * Checks how a sensor's parameter fields, given as text, become either a geometry or a message
 * naming the field at fault. geometryFromFields returns a variant of the two: one test takes the
 * geometry and checks its angles and scan period, the other spoils a good field set one entry at a
 * time and expects the message.
 */
#include "SensorGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <variant>

namespace {

using Fields = std::map<std::string, std::string>;

const Fields A240 = {{"MODL", "SIM-URG"}, {"DMIN", "20"},  {"DMAX", "5600"}, {"ARES", "1024"},
                     {"AMIN", "44"},      {"AMAX", "725"}, {"AFRT", "384"},  {"SCAN", "600"}};

qrk::SensorGeometry a240() {
    // std::get throws if the variant holds the message instead, so a rejected A240 ends the test
    // here.
    return std::get<qrk::SensorGeometry>(qrk::geometryFromFields(A240));
}

TEST(SensorGeometry, AnglesOfTheA240sLimitsAndFront) {
    qrk::SensorGeometry geometry = a240();
    // 725 - 44 + 1, as both end steps count.
    EXPECT_EQ(geometry.stepCount(), 682);
    // Step 44 (index 0), 725 (the last index) and the front, 384 (index 340).
    EXPECT_NEAR(geometry.index2rad(0), -2.08621, 1e-5);
    EXPECT_NEAR(geometry.index2rad(681), 2.09235, 1e-5);
    EXPECT_DOUBLE_EQ(geometry.index2rad(340), 0.0);
    EXPECT_NEAR(geometry.index2rad(341) - geometry.index2rad(340), 2 * M_PI / 1024, 1e-12);
    // 600 turns a minute are 10 a second, so 100 ms each.
    EXPECT_EQ(geometry.scanPeriod(), std::chrono::milliseconds(100));
}

struct BadFieldCase {
    const char* name;
    const char* value;  // nullptr: the field is left out
    const char* problem;
};

TEST(SensorGeometry, MissingOrNonsenseFieldsAreNamed) {
    const BadFieldCase cases[] = {
        {"AFRT", nullptr, "AFRT missing"},
        {"SCAN", nullptr, "SCAN missing"},
        {"DMIN", "-3", "DMIN is \"-3\""},
        {"DMIN", "20mm", "DMIN is \"20mm\""},
        {"DMIN", "", "DMIN is \"\""},
        {"DMAX", "20", "DMAX is \"20\""},  // not above DMIN
        {"ARES", "0", "ARES is \"0\""},
        {"AMIN", " 44", "AMIN is \" 44\""},
        {"AMAX", "43", "AMAX is \"43\""},      // before AMIN
        {"AMAX", "1024", "AMAX is \"1024\""},  // beyond a full turn
        {"AFRT", "99999999999", "AFRT is \"99999999999\""},
        {"SCAN", "0", "SCAN is \"0\""},
    };
    for (const BadFieldCase& c : cases) {
        // A fresh copy, so that each case spoils one field only.
        Fields fields = A240;
        // A null value must not reach the assignment, as std::string cannot be made from it.
        if (c.value == nullptr) {
            fields.erase(c.name);
        } else {
            fields[c.name] = c.value;
        }
        auto result = qrk::geometryFromFields(fields);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.name << "=" << c.value;
        EXPECT_EQ(std::get<std::string>(result), c.problem);
    }
}

}  // namespace
