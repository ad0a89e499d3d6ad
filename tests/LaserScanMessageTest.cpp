// SPDX-License-Identifier: Apache-2.0
// LaserScan messages in CDR byte for byte, and the schema text's form; the
// outside decoder reads them in McapWriterTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "LaserScanMessage.h"
#include "LaserScanSchema.h"
#include "McapTestScans.h"

namespace qrk::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Byte offsets in the message: the 4-byte encapsulation header, stamp (8),
// "laser" with length and NUL (10), 2 bytes of padding, then the floats.
constexpr std::size_t ANGLE_MIN_AT = 24;
// Each float takes 4 bytes. The first sits at 4 + 8 + 10 + 2 = 24, which is 20 bytes after the
// encapsulation header, and CDR counts alignment from there.
constexpr std::size_t ANGLE_MAX_AT = 28;
constexpr std::size_t ANGLE_INCREMENT_AT = 32;
constexpr std::size_t TIME_INCREMENT_AT = 36;
// Two floats after time_increment, not one: scan_time lies between them at 40.
constexpr std::size_t RANGE_MIN_AT = 44;
constexpr std::size_t RANGE_MAX_AT = 48;
// A sequence starts with its length as a 32-bit integer, so the first range follows 4 bytes later.
constexpr std::size_t RANGE_COUNT_AT = 52;
constexpr std::size_t FIRST_RANGE_AT = 56;

// Puts the bits together from little-endian bytes by shifting, so the result does not depend on
// the host's byte order. at() throws on a message that is too short, which fails the test instead
// of reading past the end.
float floatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(bytes.at(at + i)) << (8 * i);
    }
    float value = 0;
    // Copies the bit pattern; a cast of the integer would convert its value instead.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(bytes.at(at + i)) << (8 * i);
    }
    return value;
}

// Four steps a turn, so that every float is plain to read in hexadecimal.
LaserScanGeometry quarterTurns() {
    // A turn of 4 s in 4 steps gives an angle of pi/2 and a time of 1 s from step to step. Fields
    // not set here keep their defaults.
    LaserScanGeometry geometry;
    geometry.stepsPerTurn = 4;
    geometry.turnPeriod = seconds(4);
    geometry.scanInterval = seconds(2);
    geometry.minRangeMm = 0;
    geometry.maxRangeMm = 2000;
    return geometry;
}

TEST(LaserScanMessage, BytesAreLittleEndianCdrAlignedAfterTheHeader) {
    std::vector<std::uint8_t> bytes{0xEE};  // replaced, not appended to
    // 1.5 s splits into sec 1 and nanosec 500000000, which is 0x1DCD6500, so the bytes below also
    // show the order within a word.
    WallTimeNs stamp{nanoseconds(1'500'000'000)};
    auto encoded = encodeLaserScan(quarterTurns(), stamp, {1000, 500}, bytes);
    ASSERT_TRUE(encoded.ok()) << encoded.detail();
    // 68 bytes: 24 up to the first float, 7 floats, the range count, 2 ranges and the empty
    // intensities' length. With two readings, angle_max lies one increment past angle_min.
    const std::vector<std::uint8_t> expected{
        0x00, 0x01, 0x00, 0x00,                                 // XCDR1, little-endian
        0x01, 0x00, 0x00, 0x00,                                 // stamp.sec 1
        0x00, 0x65, 0xCD, 0x1D,                                 // stamp.nanosec 500000000
        0x06, 0x00, 0x00, 0x00, 'l', 'a', 's', 'e', 'r', 0x00,  // frame_id, NUL counted
        0x00, 0x00,                                             // to a multiple of 4
        0x00, 0x00, 0x00, 0x00,                                 // angle_min 0
        0xDB, 0x0F, 0xC9, 0x3F,                                 // angle_max pi/2
        0xDB, 0x0F, 0xC9, 0x3F,                                 // angle_increment pi/2
        0x00, 0x00, 0x80, 0x3F,                                 // time_increment 1 s
        0x00, 0x00, 0x00, 0x40,                                 // scan_time 2 s
        0x00, 0x00, 0x00, 0x00,                                 // range_min 0 m
        0x00, 0x00, 0x00, 0x40,                                 // range_max 2 m
        0x02, 0x00, 0x00, 0x00,                                 // two ranges
        0x00, 0x00, 0x80, 0x3F,                                 // 1 m
        0x00, 0x00, 0x00, 0x3F,                                 // 0.5 m
        0x00, 0x00, 0x00, 0x00,                                 // no intensities
    };
    EXPECT_EQ(bytes, expected);
}

// Angles from the sensor's geometry: the protocol's own check values for an
// A240 (step 44 at -2.08621 rad, step 725 at +2.09235 rad), a C270's whole
// field, and merged steps taking their group's middle angle.
TEST(LaserScanMessage, AnglesAndReadingTimesFollowTheGeometry) {
    struct Case {
        const char* name;
        int stepsPerTurn, frontStep, firstStep, clusterSteps, readings;
        milliseconds turnPeriod;
        double angleMinRad, angleMaxRad, incrementRad, timeIncrementS;
    };
    // Angles count from the front step: step 44 of an A240 lies at (44 - 384) * 2 pi / 1024 =
    // -2.08621 rad.
    const double a240Step = 2 * M_PI / 1024;
    // Steps 44 to 725 are 682 readings. In threes they make 228 groups, the last of which starts
    // at 725. Its angle is still that of a full group's middle, 45 + 227 * 3 = 726, so that the
    // increment stays even, and both increments are three times those of a single step. One
    // reading has equal first and last angles but keeps its increment.
    const Case cases[] = {
        {"A240 steps 44..725", 1024, 384, 44, 1, 682, milliseconds(100), -2.08621, 2.09235,
         a240Step, 0.1 / 1024},
        {"C270 steps 0..1080", 1440, 540, 0, 1, 1081, milliseconds(25), -0.75 * M_PI, 0.75 * M_PI,
         2 * M_PI / 1440, 0.025 / 1440},
        {"A240 in threes from 44", 1024, 384, 44, 3, 228, milliseconds(100), (45 - 384) * a240Step,
         (45 + 227 * 3 - 384) * a240Step, 3 * a240Step, 0.3 / 1024},
        {"one reading", 1024, 384, 384, 1, 1, milliseconds(100), 0, 0, a240Step, 0.1 / 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a complete geometry and replaces what the angles and times depend on; the
        // range bounds stay as they are.
        LaserScanGeometry geometry = c270Geometry();
        geometry.stepsPerTurn = c.stepsPerTurn;
        geometry.frontStep = c.frontStep;
        geometry.firstStep = c.firstStep;
        geometry.clusterSteps = c.clusterSteps;
        geometry.turnPeriod = c.turnPeriod;
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(
            encodeLaserScan(geometry, FIRST_SCAN_TIME, std::vector<long>(c.readings, 1000), bytes)
                .ok());
        // The A240 angles in the table have five decimals, hence the tolerance here. The
        // increments are computed in full and compared as floats.
        EXPECT_NEAR(floatAt(bytes, ANGLE_MIN_AT), c.angleMinRad, 1e-5);
        EXPECT_NEAR(floatAt(bytes, ANGLE_MAX_AT), c.angleMaxRad, 1e-5);
        EXPECT_FLOAT_EQ(floatAt(bytes, ANGLE_INCREMENT_AT), static_cast<float>(c.incrementRad));
        EXPECT_FLOAT_EQ(floatAt(bytes, TIME_INCREMENT_AT), static_cast<float>(c.timeIncrementS));
        EXPECT_EQ(u32At(bytes, RANGE_COUNT_AT), static_cast<std::uint32_t>(c.readings));
    }
}

// A value past DMAX stays what it was, above range_max, where consumers
// discard it; DMIN and DMAX are distances. (Error codes: RangeReadingTest.)
TEST(LaserScanMessage, ValuesPastDmaxStayAboveRangeMax) {
    std::vector<std::uint8_t> bytes;
    // The first two readings are the geometry's own bounds, 23 mm and 30000 mm; the third lies
    // beyond them.
    ASSERT_TRUE(encodeLaserScan(c270Geometry(), FIRST_SCAN_TIME, {23, 30000, 65533}, bytes).ok());
    const float expected[] = {0.023f, 30.0f, 65.533f};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Exact equality on purpose: a reading in millimetres must become the very float that its
        // value in metres rounds to.
        EXPECT_EQ(floatAt(bytes, FIRST_RANGE_AT + 4 * i), expected[i]) << "reading " << i;
    }
    // A reading at a bound and the bound itself must be the same float. Were one rounded
    // differently, a consumer that compares them could discard a valid reading at DMIN or DMAX.
    EXPECT_EQ(expected[0], floatAt(bytes, RANGE_MIN_AT));
    EXPECT_EQ(expected[1], floatAt(bytes, RANGE_MAX_AT));
}

TEST(LaserScanMessage, RefusesWhatTheMessageCannotHold) {
    struct Case {
        const char* name;
        LaserScanGeometry geometry;
        WallTimeNs stamp;
        LaserScanFailure failure;
        const char* detail;
    };
    // Changes one thing in a good geometry, so each case can be refused for that reason alone.
    auto with = [](auto change) {
        LaserScanGeometry geometry = c270Geometry();
        change(geometry);
        return geometry;
    };
    // The stamp's seconds are a signed 32-bit field, so 2^31 s is the first value that no longer
    // fits. The details for stamps are in nanoseconds: 2147483648 s is reported with nine more
    // zeros. The crossed bounds come from a maximum of 10 mm under the minimum of 23 mm.
    const Case cases[] = {
        {"no steps", with([](auto& g) { g.stepsPerTurn = 0; }), FIRST_SCAN_TIME,
         LaserScanFailure::BadGeometry, "stepsPerTurn 0"},
        {"no cluster", with([](auto& g) { g.clusterSteps = 0; }), FIRST_SCAN_TIME,
         LaserScanFailure::BadGeometry, "clusterSteps 0"},
        {"bounds crossed", with([](auto& g) { g.maxRangeMm = 10; }), FIRST_SCAN_TIME,
         LaserScanFailure::BadGeometry, "range bounds 23..10 mm"},
        {"before 1970", c270Geometry(), WallTimeNs{nanoseconds(-1)},
         LaserScanFailure::StampOutOfRange, "-1"},
        {"past 2038", c270Geometry(), WallTimeNs{seconds(1LL << 31)},
         LaserScanFailure::StampOutOfRange, "2147483648000000000"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        auto encoded = encodeLaserScan(c.geometry, c.stamp, {1000}, bytes);
        EXPECT_EQ(encoded.failure(), c.failure) << c.name;
        EXPECT_EQ(encoded.detail(), c.detail) << c.name;
    }
    std::vector<std::uint8_t> bytes;
    // The other side of the limit: 2^31 - 1 s is still accepted, and so is a scan without
    // readings.
    EXPECT_TRUE(
        encodeLaserScan(c270Geometry(), WallTimeNs{seconds((1LL << 31) - 1)}, {}, bytes).ok());
}

// What follows range_max in a message, as CDR words: sequence lengths and
// floats.
struct Word {
    // Tells how the value is written, as an integer or as a float. A double holds either kind,
    // since it represents all 32-bit counts exactly.
    bool isLength;
    double value;
};
Word length(std::uint32_t count) {
    return {true, static_cast<double>(count)};
}
// Also used for intensities below, where the number is the plain value and no length.
Word metres(double value) {
    return {false, value};
}

// Writes the expected bytes without the encoder under test. length(1) becomes 01 00 00 00, while
// metres(1.0) becomes 00 00 80 3F, the float's bit pattern.
std::vector<std::uint8_t> cdrWords(const std::vector<Word>& words) {
    std::vector<std::uint8_t> bytes;
    for (const Word& word : words) {
        std::uint32_t bits = static_cast<std::uint32_t>(word.value);
        if (!word.isLength) {
            const auto value = static_cast<float>(word.value);
            std::memcpy(&bits, &value, sizeof bits);
        }
        // Lowest byte first, as the message's header announces.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }
    return bytes;
}

// Each reading's echoes in their LaserEcho, nearest first, an error code
// made a reading as in a LaserScan; intensities likewise when given, else
// none; the head up to range_max is the LaserScan's of the nearest echoes.
TEST(MultiEchoLaserScanMessage, EachReadingHoldsItsEchoes) {
    // What a reading that holds an error code, such as the 1 in the last case, is expected to
    // become.
    const double INF = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> counts;
        std::vector<long> rangesMm;  // three slots a reading
        std::vector<long> intensities;
        std::vector<Word> readings;
    };
    // Slots past a reading's count are filler and must not reach the message: {1000, 0, 0} with a
    // count of 1 gives length 1 and 1.0 m. Missing intensities leave a single length of 0, not one
    // empty echo list for each reading. In the last case the code 1 turns into infinity among the
    // ranges, while its intensity 7 stays a plain number.
    const Case cases[] = {
        {"one echo each, no intensity",
         {1, 1},
         {1000, 0, 0, 500, 0, 0},
         {},
         {length(2), length(1), metres(1.0), length(1), metres(0.5), length(0)}},
        {"one echo with its intensity",
         {1},
         {1000, 0, 0},
         {300, 0, 0},
         {length(1), length(1), metres(1.0), length(1), length(1), metres(300)}},
        {"three echoes, no intensity",
         {3},
         {1000, 1500, 2000},
         {},
         {length(1), length(3), metres(1.0), metres(1.5), metres(2.0), length(0)}},
        {"three echoes and a code, with intensity",
         {3, 1},
         {1000, 1500, 2000, 1, 0, 0},
         {300, 1000, 50, 7, 0, 0},
         {length(2), length(3), metres(1.0), metres(1.5), metres(2.0), length(1), metres(INF),
          length(2), length(3), metres(300), metres(1000), metres(50), length(1), metres(7)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes{0xEE};  // replaced, not appended to
        auto encoded = encodeMultiEchoLaserScan(c270Geometry(), FIRST_SCAN_TIME, 3, c.counts,
                                                c.rangesMm, bytes, c.intensities);
        ASSERT_TRUE(encoded.ok()) << encoded.detail();
        std::vector<long> nearest;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            // A reading's slots lie together, three to a reading, so slot i * 3 holds its first
            // and nearest echo: 0 and 3 for two readings.
            nearest.push_back(c.rangesMm[i * 3]);
        }
        std::vector<std::uint8_t> laserScan;
        ASSERT_TRUE(encodeLaserScan(c270Geometry(), FIRST_SCAN_TIME, nearest, laserScan).ok());
        // The iterators below step RANGE_COUNT_AT bytes into the message, which must be at least
        // that long.
        ASSERT_GE(bytes.size(), RANGE_COUNT_AT);
        // The first 52 bytes, encapsulation header to range_max, must match; from there on the
        // layouts differ, as each reading is a sequence of its own.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + RANGE_COUNT_AT, laserScan.begin()));
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + RANGE_COUNT_AT, bytes.end()),
                  cdrWords(c.readings));
    }
}

TEST(MultiEchoLaserScanMessage, RefusesEchoesThatDoNotFitTheirSlots) {
    struct Case {
        const char* name;
        std::size_t slots;
        std::vector<std::uint8_t> counts;
        std::size_t rangeSlots;
        const char* detail;
    };
    // The slots given must be exactly readings times slots per reading: two readings of 3 need 6,
    // so 3 are too few, and 4 are too many for one reading. The first case has the right number of
    // slots and fails on its echo count alone. Zero slots are refused even where there are no
    // readings and the product would fit.
    const Case cases[] = {
        {"more echoes than slots", 3, {4}, 3, "reading 0 has 4 echoes, more than its 3 slots"},
        {"slots short of the readings", 3, {1, 1}, 3, "3 echo slots for 2 readings of 3"},
        {"slots past the readings", 3, {1}, 4, "4 echo slots for 1 readings of 3"},
        {"no slots", 0, {}, 0, "0 echo slots for 0 readings of 0"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes{0xEE};
        auto encoded = encodeMultiEchoLaserScan(c270Geometry(), FIRST_SCAN_TIME, c.slots, c.counts,
                                                std::vector<long>(c.rangeSlots, 1000), bytes);
        EXPECT_EQ(encoded.failure(), LaserScanFailure::BadEchoes) << c.name;
        EXPECT_EQ(encoded.detail(), c.detail) << c.name;
    }
    std::vector<std::uint8_t> bytes{0xEE};
    // The echoes fit here, so the stamp is what gets refused. The buffer's old byte must be gone
    // afterwards, so a caller that overlooks the failure finds no stale message in it.
    auto encoded = encodeMultiEchoLaserScan(c270Geometry(), WallTimeNs{nanoseconds(-1)}, 3, {1},
                                            {1000, 0, 0}, bytes);
    EXPECT_EQ(encoded.failure(), LaserScanFailure::StampOutOfRange);
    EXPECT_TRUE(bytes.empty());
}

// The form ROS 2's recorder writes: the top type's text, then each type it
// uses after a line of 80 '=' and a "MSG:" line.
TEST(LaserScanSchema, DependentTypesFollowTheirSeparators) {
    const std::string& text = laserScanSchemaText();
    const std::string separator = std::string(80, '=') + "\n";
    // Searching for the separator and the "MSG:" line as one string also checks that nothing
    // stands between them.
    std::size_t header = text.find(separator + "MSG: std_msgs/Header\n");
    std::size_t time = text.find(separator + "MSG: builtin_interfaces/Time\n");
    // Both positions are asserted before they are compared: npos is the largest size_t, and any
    // text found would count as lying before it.
    ASSERT_NE(header, std::string::npos);
    ASSERT_NE(time, std::string::npos);
    // The leading line feed ties a match to the start of a line. The order wanted is the top
    // type's header field, the Header part with stamp and frame_id, then the Time part with sec
    // and nanosec.
    EXPECT_LT(text.find("\nstd_msgs/Header header"), header);
    EXPECT_LT(header, text.find("\nbuiltin_interfaces/Time stamp\n"));
    EXPECT_LT(text.find("\nstring frame_id\n"), time);
    EXPECT_GT(text.find("\nint32 sec\nuint32 nanosec\n"), time);
    EXPECT_NE(text.find("\nfloat32[] ranges"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

// A MultiEchoLaserScan's text is the LaserScan's up to range_max; LaserEcho
// follows the types the header uses.
TEST(LaserScanSchema, MultiEchoScanSharesTheHeadAndAddsLaserEcho) {
    const std::string& laserScan = laserScanSchemaText();
    const std::string& text = multiEchoLaserScanSchemaText();
    // Cuts just before the line where the two types part: one goes on with plain floats, the other
    // with LaserEcho lists.
    const std::string head = laserScan.substr(0, laserScan.find("\nfloat32[] ranges"));
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\nLaserEcho[] ranges"), std::string::npos);
    EXPECT_NE(text.find("\nLaserEcho[] intensities"), std::string::npos);
    const std::string separator = std::string(80, '=') + "\n";
    const std::size_t echo = text.find(separator + "MSG: sensor_msgs/LaserEcho\n");
    ASSERT_NE(echo, std::string::npos);
    // Time is used by Header, so its part comes before the one for LaserEcho.
    EXPECT_LT(text.find(separator + "MSG: builtin_interfaces/Time\n"), echo);
    // The search starts at LaserEcho's separator, so the field has to stand in that part and not
    // earlier in the text.
    EXPECT_NE(text.find("\nfloat32[] echoes", echo), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace qrk::test
