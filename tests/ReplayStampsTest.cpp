// SPDX-License-Identifier: Apache-2.0
// A replay's sensor clock at another speed: stamps at the replay's pace,
// sums with them, across the clock's wrap; untouched at speed 1.

#include "ReplayStamps.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "FakeSensorReplies.h"
#include "ScipCodec.h"

namespace {

using qrk::test::operator<<;
namespace scip = qrk::scip;

// Checks how ReplayStamps rewrites recorded replies for another playing speed. Scan replies built
// by scanReply go through paced, and stampOf parses the result again to read its stamp. The object
// keeps state between scans: the first one sets the starting stamp, later ones are placed relative
// to it, and restart makes the next scan the start. Parameter replies take a separate path through
// pacedParameters, where the motor speed in SCAN changes and the other fields stay.
const std::string STREAM = "MD0000108001000";

long stampOf(const std::string& reply) {
    scip::ParsedReply parsed = scip::parseReply(reply);
    // ASSERT_TRUE needs a function that returns void, so the failure is only recorded here and the
    // next statement must not touch the body of a failed parse.
    EXPECT_TRUE(parsed.ok()) << scip::describe(parsed.failure());
    std::optional<scip::ScanData> scan =
        parsed.ok() ? scip::decodeScanBody(parsed->body, scip::RANGE_CHARS) : std::nullopt;
    // -1 matches no expected stamp, so an undecodable scan also fails the caller's comparison.
    return scan ? scan->timestampMs : -1;
}

struct StampCase {
    const char* name;
    double speed;
    std::vector<long> recordedMs;
    // Needs an entry for each one in recordedMs, because the test's loop indexes it without a
    // check.
    std::vector<long> playedMs;
};

// Distances count from the first scan, not from the previous rounded stamp: at speed 2, 25 ms
// become 12.5, played as 1013, and 50 ms become 25, played as 1025. The clock wraps at 2^24 =
// 16'777'216, so 16'777'200 to 44 is 60 ms; half of that gives 16'777'230, which wraps to 14.
const StampCase STAMP_CASES[] = {
    {"TwiceAsFast", 2, {1000, 1025, 1050, 1076}, {1000, 1013, 1025, 1038}},
    {"HalfAsFast", 0.5, {1000, 1025, 1050}, {1000, 1050, 1100}},
    {"AcrossTheWrap", 2, {16'777'200, 4, 44}, {16'777'200, 16'777'210, 14}},
    {"TheRecordedPaceIsLeftAlone", 1, {5, 30, 55}, {5, 30, 55}},
};

class ReplayStamps : public testing::TestWithParam<StampCase> {};

TEST_P(ReplayStamps, RunAtTheReplaysPace) {
    const StampCase& c = GetParam();
    qrk::sim::ReplayStamps stamps(c.speed);
    stamps.restart();
    const std::vector<long> ranges(1081, 1234);
    for (std::size_t i = 0; i < c.recordedMs.size(); ++i) {
        const std::string recorded = qrk::test::scanReply(STREAM, c.recordedMs[i], ranges);
        const std::string played = stamps.paced(recorded);
        EXPECT_EQ(stampOf(played), c.playedMs[i]) << "scan " << i;
        // The stamp is replaced in place, so the reply's length must not change.
        EXPECT_EQ(played.size(), recorded.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, ReplayStamps, testing::ValuesIn(STAMP_CASES),
                         qrk::test::CaseName());

TEST(ReplayStamps, ALoopStartsFromTheRecordedStampAgain) {
    qrk::sim::ReplayStamps stamps(4);
    const std::vector<long> ranges(10, 500);
    stamps.paced(qrk::test::scanReply(STREAM, 100, ranges));
    // 400 ms after the start at speed 4 are 100 ms, so 100 + 100 = 200.
    EXPECT_EQ(stampOf(stamps.paced(qrk::test::scanReply(STREAM, 500, ranges))), 200);
    stamps.restart();
    EXPECT_EQ(stampOf(stamps.paced(qrk::test::scanReply(STREAM, 100, ranges))), 100);
}

TEST(ReplayStamps, AReplyWhoseStampCannotBeReadStaysAsRecorded) {
    qrk::sim::ReplayStamps stamps(2);
    std::string damaged = qrk::test::scanReply(STREAM, 1000, {1, 2, 3});
    // Skips the echo and the status line. The third line holds the stamp's characters and then
    // their sum.
    const std::size_t stampLine = damaged.find('\n', damaged.find('\n') + 1) + 1;
    damaged[stampLine + scip::TIMESTAMP_CHARS] ^= 1;  // its sum
    EXPECT_EQ(stamps.paced(damaged), damaged);
    for (const std::string& odd : {std::string("MD\n"), std::string(), STREAM + "\n00P\n\n"}) {
        EXPECT_EQ(stamps.paced(odd), odd);
    }
}

struct MotorCase {
    const char* name;
    double speed;
    const char* scan;  // SCAN as played
};

// The recorded SCAN is 600. Speed 100 would give 60000 and is held at 6000; 0.01 would give 6 and
// is raised to 60.
const MotorCase MOTOR_CASES[] = {
    {"HalfAsFast", 0.5, "300"},
    {"TwiceAsFast", 2, "1200"},
    {"NoFasterThanASensorTurns", 100, "6000"},
    {"NoSlowerThanASensorTurns", 0.01, "60"},
    {"TheRecordedPaceIsLeftAlone", 1, "600"},
};

class ReplayMotor : public testing::TestWithParam<MotorCase> {};

TEST_P(ReplayMotor, TurnsAtTheReplaysPace) {
    const std::string recorded = qrk::test::fieldsReply("PP", qrk::test::A240_PARAMETERS);
    const std::string played = qrk::sim::ReplayStamps(GetParam().speed).pacedParameters(recorded);
    scip::ParsedReply parsed = scip::parseReply(played, scip::BodyKind::Fields);
    ASSERT_TRUE(parsed.ok()) << scip::describe(parsed.failure()) << "\n" << played;
    std::map<std::string, std::string> fields = scip::parseFields(parsed->body);
    EXPECT_EQ(fields.at("SCAN"), GetParam().scan);
    // SCAN was checked above; without it, both maps must be equal, which shows that no other field
    // was altered.
    fields.erase("SCAN");
    std::map<std::string, std::string> others =
        scip::parseFields(scip::parseReply(recorded, scip::BodyKind::Fields)->body);
    others.erase("SCAN");
    EXPECT_EQ(fields, others);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ReplayMotor, testing::ValuesIn(MOTOR_CASES),
                         qrk::test::CaseName());

}  // namespace
