// SPDX-License-Identifier: Apache-2.0
#include "ScipCodec.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace scip = qrk::scip;

namespace {

// One payload and the check character expected for it. The payload is a line's text without its
// sum and line feed; for a field line it also stops before the ';', as "DMIN:20" does.
struct SumCase {
    const char* payload;
    char sum;
};

// Sums worked out by hand from the protocol's rule and checked against device replies.
const SumCase SUM_CASES[] = {
    {"00", 'P'},         {"99", 'b'},
    {"DMIN:20", '4'},    {"DMAX:5600", '_'},
    {"AMIN:44", '7'},    {"AMAX:725", 'o'},
    {"AFRT:384", '6'},   {"SCAN:600", 'e'},
    {"ARES:1024", '\\'}, {"PROT:SCIP 2.0", 'N'},
    {"03Fn", 'G'},       {"0E", 'e'},
    {"10", 'Q'},         {"0I", 'i'},
    {"", '0'},
};

// The sum is the low six bits of the byte total, plus 0x30. The bytes of "00" add up to 96; 96 &
// 63 is 32, and 32 + 48 is 80, the character 'P'. A sum therefore lies between '0' and 'o', the
// same range the encoded values use.
TEST(ScipCodec, ChecksumMatchesWorkedSums) {
    for (const SumCase& c : SUM_CASES) {
        EXPECT_EQ(scip::checksum(c.payload), c.sum) << c.payload;
    }
}

// Values are written in base 64, highest digit first, with 0x30 added to each digit. 1234 is 19 *
// 64 + 18, so its characters are 67 and 66, "CB".
struct EncodingCase {
    long value;
    // Number of characters; small values are filled up with '0' on the left, so 19 at width 3 is
    // "00C". decodeValue is given no width and goes by the length of the text.
    int width;
    const char* text;
};

const EncodingCase ENCODING_CASES[] = {
    {1234, 2, "CB"},       {5432, 3, "1Dh"},    {16000000, 4, "m2@0"}, {0, 3, "000"},
    {4095, 2, "oo"},       {262143, 3, "ooo"},  {1000, 3, "0?X"},      {19, 3, "00C"},
    {16000100, 4, "m2AT"}, {123456, 4, "0N90"},
};

TEST(ScipCodec, EncodesAndDecodesValues) {
    for (const EncodingCase& c : ENCODING_CASES) {
        EXPECT_EQ(scip::encodeValue(c.value, c.width), c.text) << c.value;
        // The result is an optional, and an empty one is unequal to any number, so a refused text
        // fails here as well.
        EXPECT_EQ(scip::decodeValue(c.text), c.value) << c.text;
    }
}

// '/' is the byte just below '0' and 'p' the one just above 'o', so the first two texts probe both
// ends of the alphabet. The bad byte also moves between first and middle place.
TEST(ScipCodec, RejectsBytesOutsideTheAlphabet) {
    for (const char* text : {"0/X", "p00", "0 0", "\n00"}) {
        EXPECT_FALSE(scip::decodeValue(text).has_value()) << text;
    }
    EXPECT_FALSE(scip::decodeValues("0?X0C", 3).has_value());  // not a whole number of values
}

TEST(ScipCodec, DecimalValuesAreDigitsOnly) {
    // Leading zeros are padding and do not mean octal, in which 044 would be 36.
    EXPECT_EQ(scip::decimalValue("0044"), 44);
    EXPECT_EQ(scip::decimalValue("30000"), 30000);
    EXPECT_EQ(scip::decimalValue("999999999"), 999999999);
    // The whole text has to be digits: "20mm" must not pass as 20, and signs and spaces, which
    // strtol would take, are refused. The last text has ten digits and is refused although its
    // value would fit in 32 bits.
    for (const char* text : {"", "-3", "+3", " 44", "44 ", "20mm", "1e3", "1000000000"}) {
        EXPECT_FALSE(scip::decimalValue(text).has_value()) << '"' << text << '"';
    }
}

// Thirty values of three characters make 90 characters, sent as a line of 64 and one of 26. The
// cut counts bytes and ignores where a value ends, so a reader has to join the lines before
// splitting them into values.
TEST(ScipCodec, DataLinesAreCutAt64BytesAcrossValueBoundaries) {
    std::vector<long> values;
    for (long v = 1000; v < 1030; ++v) {
        values.push_back(v);
    }
    std::string lines = scip::encodeDataLines(values, 3);
    std::size_t firstBreak = lines.find('\n');
    // Data takes indexes 0 to 63, the sum 64 and the line feed 65.
    ASSERT_EQ(firstBreak, 65u);
    EXPECT_EQ(lines[64], 'E');
    std::string second = lines.substr(firstBreak + 1);
    ASSERT_EQ(second.size(), 28u);  // 26 data bytes, the sum, LF
    // Each line is summed on its own, so this character covers just the 26 data bytes before it.
    EXPECT_EQ(second[26], 'f');
    // The 22nd value, 1021 = "0?m", straddles the break.
    EXPECT_EQ(lines.substr(63, 1), "0");
    // The values 1000 to 1020 fill 63 characters and leave one place. 1021 is 15 * 64 + 61, so '0'
    // goes on the first line and "?m" opens the second.
    EXPECT_EQ(second.substr(0, 2), "?m");
}

TEST(ScipCodec, ExactMultipleOf64HasNoShortLine) {
    std::vector<long> values(32, 1234);  // 32 x 2 chars = 64 bytes
    // 64 data bytes, the sum and the line feed. An extra line without data would add its own sum
    // and line feed and make 68.
    EXPECT_EQ(scip::encodeDataLines(values, 2).size(), 66u);
    EXPECT_EQ(scip::encodeDataLines({}, 3), "");
}

// parseReply splits off the echo and the status, checks the sum of each line and hands on the body
// with the sums removed. decodeScanBody reads the first body line as the time stamp and the rest
// as values. The stamp "m2@0" totals 271; 271 & 63 is 15, and 15 + 48 is '?'.
TEST(ScipCodec, ParsesAScanReplyOfThreeKnownRanges) {
    std::string block = "GD0384038601\n00P\nm2@0?\n0?X0CB00CO\n\n";
    scip::ParsedReply parsed = scip::parseReply(block);
    // Fatal on failure, because the lines after it reach into the parsed reply.
    ASSERT_TRUE(parsed.ok()) << scip::describe(parsed.failure());
    EXPECT_EQ(parsed->echo, "GD0384038601");
    EXPECT_EQ(parsed->status, "00");
    std::optional<scip::ScanData> scan = scip::decodeScanBody(parsed->body, 3);
    ASSERT_TRUE(scan.has_value());
    EXPECT_EQ(scan->timestampMs, 16000000);
    EXPECT_EQ(scan->values, (std::vector<long>{1000, 1234, 19}));
}

TEST(ScipCodec, RoundTripsAScanThroughEncodeAndParse) {
    std::vector<long> values;
    for (long v = 0; v < 682; ++v) {
        // The modulus is 64 cubed, which keeps each value within three characters, while the
        // multiplier spreads the values over that range.
        values.push_back((v * 7919) % 262144);
    }
    // encodeDataLines ends its last line with a line feed, so the one "\n" after it makes the
    // empty line that closes the reply; withChecksum adds no line feed and needs its own. The 682
    // values take 2046 characters: 31 full lines and one of 62.
    std::string block = "MD0044072501000\n99b\n" + scip::withChecksum(scip::encodeValue(42, 4)) +
                        "\n" + scip::encodeDataLines(values, 3) + "\n";
    scip::ParsedReply parsed = scip::parseReply(block);
    ASSERT_TRUE(parsed.ok()) << scip::describe(parsed.failure());
    std::optional<scip::ScanData> scan = scip::decodeScanBody(parsed->body, 3);
    ASSERT_TRUE(scan.has_value());
    EXPECT_EQ(scan->timestampMs, 42);
    EXPECT_EQ(scan->values, values);
}

// The body is the stamp line and the data lines, each with sum and line feed, but without the
// empty line that ends a reply; the caller has to add that.
TEST(ScipCodec, EncodesAScanBodyAsTheSensorSendsIt) {
    // The worked example above, and the same ranges in two characters.
    EXPECT_EQ(scip::encodeScanBody({16000000, {1000, 1234, 19}}, 3), "m2@0?\n0?X0CB00CO\n");
    EXPECT_EQ(scip::encodeScanBody({16000000, {1000, 1234, 19}}, 2), "m2@0?\n?XCB0C?\n");
    EXPECT_EQ(scip::encodeScanBody({16000000, {}}, 3), scip::timestampLine(16000000));
    // The stamp wraps to 0 and is written as four zeros. The fifth '0' is their sum: 4 * 48 is
    // 192, and 192 & 63 is 0.
    EXPECT_EQ(scip::timestampLine(scip::TIMESTAMP_MODULO_MS), "00000\n") << "24 bits only";
    // A width that cannot be encoded empties the whole body; no stamp line is left standing alone.
    EXPECT_EQ(scip::encodeScanBody({0, {1}}, 0), "");
}

struct MalformedCase {
    const char* name;
    std::string block;
    scip::ReplyError error;
};

// Each block breaks the format in one place, so the error names the check that caught it. A block
// holding nothing but line feeds counts as Empty, while an echo followed by the empty line is
// NoStatus. In "00PP" the last byte is taken as the sum of "00P", which would be '`'.
TEST(ScipCodec, RejectsMalformedReplies) {
    const MalformedCase cases[] = {
        {"empty", "", scip::ReplyError::Empty},
        {"only the end", "\n\n", scip::ReplyError::Empty},
        {"no status", "QT\n\n", scip::ReplyError::NoStatus},
        {"unterminated", "QT\n00P\n", scip::ReplyError::NotTerminated},
        {"status sum wrong", "QT\n00Q\n\n", scip::ReplyError::BadStatusSum},
        {"status too long", "QT\n00PP\n\n", scip::ReplyError::BadStatusSum},
        {"data sum wrong", "GD0384038601\n00P\nm2@0?\n0?X0CB00CP\n\n",
         scip::ReplyError::BadLineSum},
        {"time sum wrong", "GD0384038601\n00P\nm2@0@\n0?X0CB00CO\n\n",
         scip::ReplyError::BadLineSum},
    };
    for (const MalformedCase& c : cases) {
        scip::ParsedReply parsed = scip::parseReply(c.block);
        EXPECT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.failure(), c.error) << c.name;
    }
}

TEST(ScipCodec, RejectsMalformedScanBodies) {
    // These lines carry no sums, as parseReply hands them on. The 63 characters are 21 whole
    // values, so that body fails just for being short ahead of another line; likewise "0?X0C~" has
    // the right length for two values and fails on its last byte.
    const std::vector<std::vector<std::string>> bodies = {
        {},                                     // no time stamp
        {"m2@"},                                // short time stamp
        {"m2@0", "0?X0C"},                      // partial value
        {"m2@0", std::string(63, '0'), "000"},  // short line before the last
        {"m2@0", std::string(65, '0')},         // over-long line
        {"m2@0", "0?X0C~"},                     // byte out of range
    };
    for (const auto& body : bodies) {
        EXPECT_FALSE(scip::decodeScanBody(body, 3).has_value()) << testing::PrintToString(body);
    }
}

// With BodyKind::Fields a line whose sum does not match leaves the reply usable, where a scan body
// would be refused with BadLineSum.
TEST(ScipCodec, FieldRepliesAreParsedByNameAndNeverRejected) {
    std::string block =
        "PP\n00P\nMODL:SIM-URG;Z\nDMIN:20;4\nDMAX:5600;_\nARES:1024;\\\nAMIN:44;7\n"
        "AMAX:725;o\nAFRT:384;6\nSCAN:600;e\n\n";
    scip::ParsedReply parsed = scip::parseReply(block, scip::BodyKind::Fields);
    ASSERT_TRUE(parsed.ok());
    auto fields = scip::parseFields(parsed->body);
    EXPECT_EQ(fields["DMIN"], "20");
    EXPECT_EQ(fields["ARES"], "1024");
    EXPECT_EQ(fields["AFRT"], "384");
    EXPECT_EQ(fields["MODL"], "SIM-URG");

    // A comment left out of the sum, and a plainly wrong sum: both kept.
    scip::ParsedReply quirky = scip::parseReply(
        "II\n00P\nSCSP:Initial(600[rpm])<-Default setting by user;[\nSERI:H0614967;W\n\n",
        scip::BodyKind::Fields);
    ASSERT_TRUE(quirky.ok());
    // '[' is the sum of "SCSP:Initial(600[rpm])" alone, without the text from "<-" on. The value
    // is still kept whole.
    EXPECT_EQ(scip::parseFields(quirky->body)["SCSP"],
              "Initial(600[rpm])<-Default setting by user");
    // The right sum would be 'V', one below the 'W' sent.
    EXPECT_EQ(scip::parseFields(quirky->body)["SERI"], "H0614967");
}

TEST(ScipCodec, FieldLineCarriesItsSum) {
    // The sum covers the name, the colon and the value but not the ';'. The bytes of "DMIN:20"
    // total 452; 452 & 63 is 4, which gives '4'.
    EXPECT_EQ(scip::fieldLine("DMIN", "20"), "DMIN:20;4");
    EXPECT_EQ(scip::fieldLine("ARES", "1024"), "ARES:1024;\\");
}

// A status of one byte stands without a sum and must not be refused for lacking one. Parsing says
// that the reply is well formed; isOk says whether the command succeeded.
TEST(ScipCodec, PassesTheOneByteStatusOfScip11Through) {
    scip::ParsedReply parsed = scip::parseReply("SCIP2.0\n0\n\n");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->status, "0");
    EXPECT_FALSE(scip::isOk(parsed->status));
}

TEST(ScipCodec, OnlyExactStatusesAreSuccess) {
    EXPECT_TRUE(scip::isOk("00"));
    for (const char* status : {"01", "0E", "19", "99", "0", ""}) {
        EXPECT_FALSE(scip::isOk(status)) << status;
    }
    // "99" marks a scan sent by a running stream. isOk refuses it, so code that reads a stream has
    // to ask isScanData instead.
    EXPECT_TRUE(scip::isScanData("99"));
    EXPECT_FALSE(scip::isScanData("98"));
}

// After the two letters come first step, last step, cluster, interval and scan count, in 4, 4, 2,
// 1 and 2 digits. Steps 44 to 725, cluster 1, interval 0 and count 0 give "0044" "0725" "01" "0"
// "00". The text includes the line feed.
TEST(ScipCodec, FormatsScanCommands) {
    scip::ScanRequest full{scip::StepValues::Distance, 44, 725, 1, 0, 0};
    EXPECT_EQ(scip::streamCommand(full), "MD0044072501000\n");
    scip::ScanRequest shortForm{scip::StepValues::ShortDistance, 384, 386, 1, 0, 2};
    EXPECT_EQ(scip::streamCommand(shortForm), "MS0384038601002\n");
    scip::ScanRequest everyThird{scip::StepValues::Distance, 0, 1080, 1, 2, 0};
    EXPECT_EQ(scip::streamCommand(everyThird), "MD0000108001200\n");
}

// The rate is filled up with zeros to six digits, and 999999 is the largest that fits. Unlike
// streamCommand, this text has no line feed, so the sender adds it.
TEST(ScipCodec, FormatsBitRateCommandsInSixDigits) {
    EXPECT_EQ(scip::bitRateCommand(19200), "SS019200");
    EXPECT_EQ(scip::bitRateCommand(115200), "SS115200");
    EXPECT_EQ(scip::bitRateCommand(scip::MAX_BIT_RATE_BPS), "SS999999");
}

TEST(ScipCodec, ListsChoicesAsATextNamesThem) {
    using Items = std::vector<std::string>;
    EXPECT_EQ(scip::listText(Items{}), "");
    EXPECT_EQ(scip::listText(Items{"A240"}), "A240");
    EXPECT_EQ(scip::listText(Items{"C270", "C270F"}, "and"), "C270 and C270F");
    // The joining word is "or" unless the caller gives another, and no comma stands before it.
    EXPECT_EQ(scip::listText(Items{"a", "b", "c"}), "a, b or c");
    EXPECT_EQ(scip::listText(std::vector<long>{250000, 500000, 750000}),
              "250000, 500000 or 750000");
}

struct EchoCase {
    const char* name;
    std::string block;
    const char* echo;
    std::optional<std::string> reply;
};

// The echo may end a line that starts with noise, but a line feed must follow it directly, so
// "QTX" is no match for "QT". Where the echo occurs twice, the last one counts: the reply cut
// short before it is dropped, even though its rest is joined to the new echo.
TEST(ScipCodec, FindsTheLastReplyWithItsEchoInABlock) {
    const std::string scan = "MD0044072501000\n99b\nm2@0?\n0?X0CB00CO\n\n";
    const EchoCase cases[] = {
        {"plain", "QT\n00P\n\n", "QT", "QT\n00P\n\n"},
        {"noise before, no LF", "#+,QT\n00P\n\n", "QT", "QT\n00P\n\n"},
        {"noise lines before", "x\nPP\n\nQT\n00P\n\n", "QT", "QT\n00P\n\n"},
        {"after a reply cut short", "MD0044072501000\n99b\nm2@0?\n0?X0" + scan, "MD0044072501000",
         scan},
        {"echo only as a prefix", "QTX\n00P\n\n", "QT", std::nullopt},
        {"another command", "PP\n00P\n\n", "QT", std::nullopt},
    };
    for (const EchoCase& c : cases) {
        // The result is a view, so the text must outlive it; the block belongs to the case and
        // does.
        std::optional<std::string_view> found = scip::replyWithEcho(c.block, c.echo);
        ASSERT_EQ(found.has_value(), c.reply.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(*found, *c.reply) << c.name;
        }
    }
}

// Field lines whose sum byte is ';' itself, and the widths a value may have.

struct SemicolonSumCase {
    const char* command;
    const char* line;  // a field whose sum comes out as 0x3B
    const char* name;
    const char* value;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SemicolonSumCase& c) {
    return out << c.line;
}

class ScipCodecSemicolonSum : public testing::TestWithParam<SemicolonSumCase> {};

// Both the separator and the sum are ';' here, so the separator has to be found as the second byte
// from the end. Cutting "AMIN:39;;" at its last ';' would give the value "39;".
TEST_P(ScipCodecSemicolonSum, FieldIsReadUpToTheSeparatorBeforeTheSum) {
    const SemicolonSumCase& c = GetParam();
    std::string line = c.line;
    ASSERT_EQ(scip::fieldLine(c.name, c.value), line);
    // Confirms that the case has the shape it is meant to test. "AMIN:39" totals 459; 459 & 63 is
    // 11, and 11 + 48 is 59, which is ';'.
    ASSERT_EQ(line.substr(line.size() - 2), ";;");
    std::string block = std::string(c.command) + "\n00P\nMODL:SIM-URG;Z\n" + line + "\n\n";
    scip::ParsedReply parsed = scip::parseReply(block, scip::BodyKind::Fields);
    ASSERT_TRUE(parsed.ok()) << scip::describe(parsed.failure());
    EXPECT_TRUE(parsed->wrongSumLines.empty());
    std::map<std::string, std::string> fields = scip::parseFields(parsed->body);
    EXPECT_EQ(fields[c.name], c.value);
    EXPECT_EQ(fields["MODL"], "SIM-URG");
}

INSTANTIATE_TEST_SUITE_P(ParametersStatusAndVersion, ScipCodecSemicolonSum,
                         testing::Values(SemicolonSumCase{"PP", "AMIN:39;;", "AMIN", "39"},
                                         SemicolonSumCase{"II", "TIME:000020;;", "TIME", "000020"},
                                         SemicolonSumCase{"VV", "SERI:H0000042;;", "SERI",
                                                          "H0000042"}),
                         [](const testing::TestParamInfo<SemicolonSumCase>& caseInfo) {
                             // Becomes part of the test name, so the commands must differ between
                             // cases and hold letters or digits.
                             return std::string(caseInfo.param.command);
                         });

// The first three lines have no ';' just before their last byte. "AMIN;;;" has one, but "AMIN;"
// totals 352 and sums to 'P', not ';'.
TEST(ScipCodec, FieldLinesWithoutSeparatorOrRightSumAreKeptAndMarked) {
    for (const char* line : {"AMIN:39;", "AMIN:39", ";", "AMIN;;;"}) {
        scip::ParsedReply parsed =
            scip::parseReply(std::string("PP\n00P\n") + line + "\n\n", scip::BodyKind::Fields);
        ASSERT_TRUE(parsed.ok()) << '"' << line << '"';
        // Indexes count body lines from 0, leaving out echo and status. The braces make a vector
        // with the one element 0.
        EXPECT_EQ(parsed->wrongSumLines, std::vector<std::size_t>{0}) << '"' << line << '"';
    }
}

TEST(ScipCodec, DecodesTheWidestValueALongHolds) {
    ASSERT_EQ(scip::MAX_VALUE_CHARS, 10);  // 60 of a 64-bit long's 63 value bits
    const std::string widest(scip::MAX_VALUE_CHARS, 'o');
    EXPECT_EQ(scip::decodeValue(widest), scip::largestValue(scip::MAX_VALUE_CHARS));
    // Ten characters of six one-bits each. The shift needs a long of 64 bits.
    EXPECT_EQ(scip::decodeValue(widest), (1L << 60) - 1);
    EXPECT_EQ(scip::encodeValue((1L << 60) - 1, scip::MAX_VALUE_CHARS), widest);
    EXPECT_EQ(scip::decodeValues(widest + widest, scip::MAX_VALUE_CHARS),
              (std::vector<long>{(1L << 60) - 1, (1L << 60) - 1}));
}

TEST(ScipCodec, RefusesWidthsALongCannotHold) {
    const std::string tooWide(scip::MAX_VALUE_CHARS + 1, 'o');
    EXPECT_FALSE(scip::decodeValue(tooWide).has_value());
    EXPECT_FALSE(scip::decodeValue("").has_value());
    EXPECT_FALSE(scip::decodeValues(tooWide, scip::MAX_VALUE_CHARS + 1).has_value());
    // One past the limit, far past it, zero and negative. The encoders answer with an empty string
    // and the decoder with an empty optional. encodeDataLines gives the same empty string for an
    // empty list, so a caller cannot tell the two apart by the result.
    for (int width : {scip::MAX_VALUE_CHARS + 1, 64, 0, -1}) {
        EXPECT_EQ(scip::encodeValue(1, width), "") << width;
        EXPECT_EQ(scip::encodeDataLines({1, 2}, width), "") << width;
        EXPECT_FALSE(scip::decodeValues("000000", width).has_value()) << width;
    }
}

}  // namespace
