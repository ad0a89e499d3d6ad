// SPDX-License-Identifier: Apache-2.0
// The steps of intensity and multi-echo replies: the reference replies decode
// to exactly their values, a round trip through the encoder keeps every
// value, and a reply whose layout does not fit its request is refused.

#include "StepDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "ScipCodec.h"
#include "StreamBlockDecoder.h"

namespace {

using qrk::test::operator<<;

namespace scip = qrk::scip;
using scip::StepValues;

// Checks the step layouts from both ends. Whole replies are parsed, decoded and encoded back, with
// the request read from each reply's own echo, so the width of a range and the kind of values
// follow from the command. Loose data characters go straight to StepDecoder, to show what it
// refuses and that it carries a step over from one piece to the next.
struct Vector {
    const char* name;
    std::string reply;
    long stampMs;
    std::vector<long> ranges;
    std::vector<long> intensities;
    std::vector<long> echoRanges;  // MAX_ECHOES slots a step, multi-echo only
    std::vector<long> echoIntensities;
    std::vector<std::uint8_t> echoCounts;
};

// Range k belongs with intensity k of meIntensities(): step 3 is 1300 with 2003. Steps 0 to 11 of
// the request make twelve of each.
std::vector<long> meRanges() {
    std::vector<long> ranges;
    for (long k = 0; k <= 11; ++k) {
        ranges.push_back(1000 + 100 * k);
    }
    return ranges;
}
std::vector<long> meIntensities() {
    std::vector<long> values;
    for (long k = 0; k <= 11; ++k) {
        values.push_back(2000 + k);
    }
    return values;
}

Vector neVector() {
    // Ten steps of one echo, then an eleventh of two: 2000 with intensity 300, and 2500 with 200.
    // The 300 is split by a line end: its first character, 0, closes the first data line just
    // before the sum C, and its other two open the next line. A decoder that started afresh on
    // each line would fail here.
    Vector v{"NE",
             "NE0000001001000\n99b\n0N90W\n0?X00:0?Y00;0?Z00<0?[00=0?\\00>0?]00?0?^00@0?_00A0?"
             "`00B0?a00C0O@0C\n4\\&0W4038<\n\n",
             123456,
             {},
             {},
             {},
             {},
             {}};
    for (long k = 0; k <= 9; ++k) {
        v.ranges.push_back(1000 + k);
        v.intensities.push_back(10 + k);
        // Each step fills three slots, unused ones with 0, so the echoes of step s start at index
        // 3 * s and echoCounts tells how many are real.
        v.echoRanges.insert(v.echoRanges.end(), {1000 + k, 0, 0});
        v.echoIntensities.insert(v.echoIntensities.end(), {10 + k, 0, 0});
        v.echoCounts.push_back(1);
    }
    v.ranges.push_back(2000);
    v.intensities.push_back(300);
    v.echoRanges.insert(v.echoRanges.end(), {2000, 2500, 0});
    v.echoIntensities.insert(v.echoIntensities.end(), {300, 200, 0});
    v.echoCounts.push_back(2);
    return v;
}

// The plain ranges hold the first echo of each step. In ND the third step reads 800, 1500 and
// 3000: ranges gets 800, echoRanges all three, and echoCounts 3. The empty lists are checked too:
// a request without echoes or intensities must leave them empty.
const Vector VECTORS[] = {
    {"GE",
     "GE0540054201\n00P\nm2@0?\n0?X07d0CB0nP4hP00<m\n\n",
     16000000,
     {1000, 1234, 20000},
     {500, 4000, 12},
     {},
     {},
     {}},
    {"ME",
     "ME0000001101000\n99b\n0N90W\n0?X0O@0A<0OA0B`0OB0DD0OC0Eh0OD0GL0OE0I00OF0JT0OG0L80OH0M\\0OI0O@"
     "0d\nOJ0Pd0OK7\n\n",
     123456,
     meRanges(),
     meIntensities(),
     {},
     {},
     {}},
    {"ND",
     "ND0540054201000\n99b\nm2@0?\n0?X0CB&1Dh0<P&0GL&0^h0\n\n",
     16000000,
     {1000, 1234, 800},
     {},
     {1000, 0, 0, 1234, 5432, 0, 800, 1500, 3000},
     {},
     {1, 2, 3}},
    neVector(),
};

class StepVectors : public ::testing::TestWithParam<Vector> {};

// The request the reply's echo names: what its steps carry.
scip::ScanRequest requestOf(const scip::Reply& reply) {
    scip::ParsedScanCommand request = scip::parseScanCommand(reply.echo);
    EXPECT_TRUE(request.ok()) << reply.echo;
    // ASSERT cannot be used in a function that returns a value, so a bad echo is recorded as a
    // failure and a default request lets the test go on.
    return request.ok() ? *request : scip::ScanRequest{};
}

TEST_P(StepVectors, DecodeExactly) {
    const Vector& v = GetParam();
    scip::ParsedReply reply = scip::parseReply(v.reply);
    ASSERT_TRUE(reply.ok());
    const scip::ScanRequest request = requestOf(*reply);
    std::optional<scip::ScanData> scan =
        scip::decodeScanBody(reply->body, request.rangeChars(), request.values);
    // The lines below dereference the scan, so the test must stop here without one.
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->timestampMs, v.stampMs);
    EXPECT_EQ(scan->values, v.ranges);
    EXPECT_EQ(scan->intensities, v.intensities);
    EXPECT_EQ(scan->echoRanges, v.echoRanges);
    EXPECT_EQ(scan->echoIntensities, v.echoIntensities);
    EXPECT_EQ(scan->echoCounts, v.echoCounts);

    // The streams' one-pass decoder reads the same values.
    if (scip::isScanData(reply->status)) {
        scip::ScanData fast;
        const scip::StreamBlock block = scip::decodeStreamBlock(
            v.reply, reply->echo, request.rangeChars(), fast, request.values);
        ASSERT_EQ(block.kind, scip::StreamBlockKind::Scan);
        EXPECT_EQ(fast.values, v.ranges);
        EXPECT_EQ(fast.intensities, v.intensities);
        EXPECT_EQ(fast.echoRanges, v.echoRanges);
        EXPECT_EQ(fast.echoCounts, v.echoCounts);
    }

    // And the encoder writes the reply's body byte for byte.
    const std::string body = scip::encodeScanBody(*scan, request.rangeChars(), request.values);
    // The LF after the echo is at echo.size(), so the search starts at the status and finds the LF
    // that ends it. In the GE reply the echo has 12 characters, the status line ends at 16 and the
    // body starts at 17.
    const std::size_t bodyStart = v.reply.find('\n', reply->echo.size() + 1) + 1;
    // The added LF is the empty line that closes a reply, which the encoder leaves to its caller.
    EXPECT_EQ(body + "\n", v.reply.substr(bodyStart));
}

INSTANTIATE_TEST_SUITE_P(Replies, StepVectors, ::testing::ValuesIn(VECTORS), qrk::test::CaseName());

TEST(StepVectors, SensorWithoutTheCommandAnswersUndefined) {
    // A refusal is still a well-formed reply: it parses, and only its status tells it apart.
    scip::ParsedReply reply = scip::parseReply("ME0000108001000\n0Ee\n\n");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, scip::UNKNOWN_COMMAND_STATUS);
}

// Data characters that must not decode for a request of `values`.
struct BadSteps {
    const char* name;
    StepValues values;
    std::string chars;
};

// 0?X is the range 1000 and 00: the intensity 10, while & joins echoes of one step. So 0?X&0?X is
// fine for Echoes but not for Distance, and four echoes exceed the three slots of a step. The
// letter p lies one past o, the last character of the alphabet.
const BadSteps BAD_STEPS[] = {
    {"FourEchoes", StepValues::Echoes, "0?X&0?X&0?X&0?X"},
    {"SeparatorFirst", StepValues::Echoes, "&0?X"},
    {"TwoSeparators", StepValues::Echoes, "0?X&&0?X"},
    {"SeparatorLast", StepValues::Echoes, "0?X&"},
    {"SeparatorInsideValue", StepValues::Echoes, "0?&X"},
    {"SeparatorBetweenRangeAndIntensity", StepValues::EchoesIntensity, "0?X&00:"},
    {"IntensityMissing", StepValues::EchoesIntensity, "0?X00:&0?X"},
    {"SeparatorInDistances", StepValues::Distance, "0?X&0?X"},
    {"SeparatorWithIntensity", StepValues::DistanceIntensity, "0?X00:&0?X00:"},
    {"HalfAStepOfIntensity", StepValues::DistanceIntensity, "0?X00:0?X"},
    {"CutValue", StepValues::Echoes, "0?X0?"},
    {"OutsideAlphabet", StepValues::EchoesIntensity, "0?X0p:"},
};

class StepDecoderRefuses : public ::testing::TestWithParam<BadSteps> {};

TEST_P(StepDecoderRefuses, LayoutThatDoesNotFitTheRequest) {
    const BadSteps& c = GetParam();
    scip::ScanData into;
    scip::StepDecoder steps(c.values, scip::RANGE_CHARS, into);
    // Either call may refuse. A cut value such as 0?X0? could still go on in another piece, so
    // only finish() can tell that it is incomplete; after a refused add() it is not called.
    EXPECT_FALSE(steps.add(c.chars) && steps.finish());
}

INSTANTIATE_TEST_SUITE_P(Damage, StepDecoderRefuses, ::testing::ValuesIn(BAD_STEPS),
                         qrk::test::CaseName());

TEST(StepDecoder, ThreeEchoesCutAcrossEveryPlace) {
    // A step of three echoes with intensity, fed in pieces cut at every byte:
    // the result never depends on where a line ends.
    const std::string chars = "0?X00:&0CB0nP&1Dh00<0?X00:";
    // The first and last cuts feed an empty piece, which must change nothing. Cut 1 falls inside a
    // range, cut 3 between range and intensity, and cut 7 just after a separator.
    for (std::size_t cut = 0; cut <= chars.size(); ++cut) {
        scip::ScanData into;
        scip::StepDecoder steps(StepValues::EchoesIntensity, scip::RANGE_CHARS, into);
        ASSERT_TRUE(steps.add(chars.substr(0, cut)) && steps.add(chars.substr(cut)) &&
                    steps.finish())
            << cut;
        // Only first echoes land here; 1234 and 5432 show up in echoRanges alone.
        EXPECT_EQ(into.values, (std::vector<long>{1000, 1000})) << cut;
        EXPECT_EQ(into.echoRanges, (std::vector<long>{1000, 1234, 5432, 1000, 0, 0})) << cut;
        EXPECT_EQ(into.echoIntensities, (std::vector<long>{10, 4000, 12, 10, 0, 0})) << cut;
        EXPECT_EQ(into.echoCounts, (std::vector<std::uint8_t>{3, 1})) << cut;
    }
}

}  // namespace
