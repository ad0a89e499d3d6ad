// SPDX-License-Identifier: Apache-2.0
// Range values as ROS 2 readings: distances in metres, and each error code
// of each class of sensor as +Inf, -Inf or NaN; in the LaserScan too.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "LaserScanMessage.h"
#include "McapTestScans.h"
#include "RangeReading.h"

namespace qrk::test {
namespace {

// Checks how a raw range value becomes a float reading, first through rangeReadingM alone and then
// through the bytes encodeLaserScan writes. A value below the sensor's minimum range is an error
// code whose meaning depends on the class of sensor; from the minimum on it is a distance in
// millimetres. The same code can differ between classes: 0 is +Inf for one and NaN for the other.
// expectReading does the comparing for both tests.
constexpr float INF = std::numeric_limits<float>::infinity();
// The underscore keeps it apart from the NAN macro of <cmath>.
constexpr float NAN_ = std::numeric_limits<float>::quiet_NaN();

// Equal, NaN to NaN included, and a quiet NaN where one is expected.
void expectReading(float got, float expected, const std::string& what) {
    // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct result; the bits are
    // compared instead, which also pins the sign and payload.
    if (std::isnan(expected)) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &got, sizeof bits);
        EXPECT_EQ(bits, 0x7fc00000u) << what << ": " << got;
    } else {
        EXPECT_EQ(got, expected) << what;
    }
}

TEST(RangeReading, TheClassIsTheSensorsStepsATurn) {
    // The number of steps alone decides the class: 1024 gives phase difference, 1440 and 2880 give
    // time of flight.
    EXPECT_EQ(rangeCodesOf(1024), RangeCodes::PhaseDifference);
    EXPECT_EQ(rangeCodesOf(1440), RangeCodes::TimeOfFlight);
    EXPECT_EQ(rangeCodesOf(2880), RangeCodes::TimeOfFlight);
}

TEST(RangeReading, EachCodeOfEachClass) {
    struct Case {
        const char* name;
        RangeCodes codes;
        // The dividing line between codes and distances: with 20, the value 19 is a code and 20 is
        // 0.02 m.
        long minRangeMm;
        long valueMm;
        float readingM;
    };
    // Values past the sensor's longest range are still distances and are not clipped: 5601 becomes
    // 5.601. With a minimum of 0 no value lies below it, so even 0 is a distance.
    const Case cases[] = {
        {"A240 0: beyond range, aliased", RangeCodes::PhaseDifference, 20, 0, INF},
        {"A240 1: light too weak", RangeCodes::PhaseDifference, 20, 1, NAN_},
        {"A240 2: light too weak", RangeCodes::PhaseDifference, 20, 2, NAN_},
        {"A240 4: undocumented", RangeCodes::PhaseDifference, 20, 4, NAN_},
        {"A240 6: other", RangeCodes::PhaseDifference, 20, 6, NAN_},
        {"A240 7: neighbours in error", RangeCodes::PhaseDifference, 20, 7, NAN_},
        {"A240 18: strong reflector", RangeCodes::PhaseDifference, 20, 18, NAN_},
        {"A240 19: cannot be measured", RangeCodes::PhaseDifference, 20, 19, NAN_},
        {"A240 DMIN", RangeCodes::PhaseDifference, 20, 20, 0.02f},
        {"A240 a distance", RangeCodes::PhaseDifference, 20, 1234, 1.234f},
        {"A240 past DMAX stays", RangeCodes::PhaseDifference, 20, 5601, 5.601f},
        {"C270 0: undocumented", RangeCodes::TimeOfFlight, 23, 0, NAN_},
        {"C270 1: nothing in range", RangeCodes::TimeOfFlight, 23, 1, INF},
        {"C270 2: too close", RangeCodes::TimeOfFlight, 23, 2, -INF},
        {"C270 3: measurement error", RangeCodes::TimeOfFlight, 23, 3, NAN_},
        {"C270 4: out of range at the near end", RangeCodes::TimeOfFlight, 23, 4, -INF},
        {"C270 5: other", RangeCodes::TimeOfFlight, 23, 5, NAN_},
        {"C270 22: undocumented", RangeCodes::TimeOfFlight, 23, 22, NAN_},
        {"C270 DMIN", RangeCodes::TimeOfFlight, 23, 23, 0.023f},
        {"C270 past DMAX stays", RangeCodes::TimeOfFlight, 23, 65533, 65.533f},
        {"no DMIN: 0 is a distance", RangeCodes::TimeOfFlight, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // The value goes first, then the minimum, the reverse of their order in Case; both are
        // long, so the compiler would not notice a swap.
        expectReading(rangeReadingM(c.valueMm, c.minRangeMm, c.codes), c.readingM, c.name);
    }
}

// The scan's readings are the mapping's, by the geometry's class and DMIN.
TEST(RangeReading, LaserScanRangesFollowTheMapping) {
    struct Case {
        const char* name;
        int stepsPerTurn;
        long minRangeMm;
        // Paired by index with readingsM; both lists must have the same length.
        std::vector<long> valuesMm;
        std::vector<float> readingsM;
    };
    const Case cases[] = {
        {"C270",
         1440,
         23,
         {0, 1, 2, 3, 4, 5, 22, 23, 30000, 65533},
         {NAN_, INF, -INF, NAN_, -INF, NAN_, NAN_, 0.023f, 30.0f, 65.533f}},
        {"A240", 1024, 20, {0, 1, 2, 19, 20}, {INF, NAN_, NAN_, NAN_, 0.02f}},
    };
    // Offset in bytes of the first range in the encoded message; the ranges follow one another,
    // four bytes each, so the one at index 3 starts at 68.
    constexpr std::size_t FIRST_RANGE_AT = 56;
    for (const Case& c : cases) {
        LaserScanGeometry geometry = c270Geometry();
        // Only the class and the minimum are changed; the other settings stay the C270's, for the
        // A240 case too.
        geometry.stepsPerTurn = c.stepsPerTurn;
        geometry.minRangeMm = c.minRangeMm;
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(encodeLaserScan(geometry, FIRST_SCAN_TIME, c.valuesMm, bytes).ok());
        for (std::size_t i = 0; i < c.readingsM.size(); ++i) {
            std::uint32_t bits = 0;
            for (std::size_t b = 0; b < 4; ++b) {
                // Puts the float together from its lowest byte up, so the check does not depend on
                // the byte order of the machine. at() throws if the message is shorter than
                // expected, where [] would read past its end.
                bits |= static_cast<std::uint32_t>(bytes.at(FIRST_RANGE_AT + 4 * i + b)) << (8 * b);
            }
            float reading = 0;
            std::memcpy(&reading, &bits, sizeof reading);
            expectReading(reading, c.readingsM[i],
                          std::string(c.name) + " value " + std::to_string(c.valuesMm[i]));
        }
    }
}

}  // namespace
}  // namespace qrk::test
