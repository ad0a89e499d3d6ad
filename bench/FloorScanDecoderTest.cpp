// SPDX-License-Identifier: Apache-2.0
// The floor's decoder: the scans it takes must be the stream's, whole, however
// the bytes were cut, and a damaged reply must never become the newest scan;
// otherwise the floor draws less than the viewer and its ratio means nothing.

#include "FloorScanDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ScipCodec.h"

namespace {

using qrk::bench::FloorScanDecoder;

// Steps 0000 to 1080, hence the 1081 of STEPS: the two must change together.
constexpr char ECHO[] = "MD0000108001000";
constexpr std::size_t STEPS = 1081;  // 3243 data bytes: values cut by line ends

// Neighbours lie 37 mm apart (20, 57, 94 from 20) until the remainder wraps, so a range lost or
// moved by one place shows in a comparison; the remainder keeps each value below the largest
// range.
std::vector<long> rangesFrom(long first) {
    std::vector<long> ranges(STEPS);
    for (std::size_t i = 0; i < STEPS; ++i) {
        ranges[i] = (first + static_cast<long>(i) * 37) % qrk::scip::LARGEST_RANGE_MM;
    }
    return ranges;
}

// `body` must end its own lines: the last line feed here is the empty line that ends the reply.
// With no body, status 00 gives the echo, "00P" and the empty line.
std::string replyWith(const std::string& status, const std::string& body) {
    return std::string(ECHO) + "\n" + qrk::scip::withChecksum(status) + "\n" + body + "\n";
}

std::string scanReply(const std::vector<long>& ranges, long stampMs = 1234) {
    return replyWith("99", qrk::scip::withChecksum(qrk::scip::encodeValue(stampMs, 4)) + "\n" +
                               qrk::scip::encodeDataLines(ranges, qrk::scip::RANGE_CHARS));
}

const std::string ACKNOWLEDGEMENT = replyWith("00", "");

TEST(FloorScanDecoder, TakesTheProtocolsOwnExampleByteForByte) {
    FloorScanDecoder decoder("MD0384038601000", 3);
    // The first range is "0?X": less 0x30 the bytes are 0, 15 and 40, and 15 * 64 + 40 = 1000. The
    // 00 reply before the data counts as neither a scan nor a drop.
    const std::string stream =
        "MD0384038601000\n00P\n\nMD0384038601000\n99b\nm2@0?\n0?X0CB00CO\n\n";
    decoder.feed(stream.data(), stream.size());
    EXPECT_EQ(decoder.scans(), 1u);
    EXPECT_EQ(decoder.newestRangesMm(), (std::vector<long>{1000, 1234, 19}));
    EXPECT_EQ(decoder.dropped(), 0u);
}

TEST(FloorScanDecoder, DecodesTheStreamWhereverItIsCut) {
    const std::vector<long> first = rangesFrom(20);
    const std::vector<long> second = rangesFrom(4000);
    // Noise right before a reply and a stray line feed between two, as a
    // line may carry them.
    const std::string stream =
        "\x7f"
        "garbage\n" +
        ACKNOWLEDGEMENT + scanReply(first) + "\n" + "noise\n" + scanReply(second);
    // Cuts at 0 and at the full size make one of the two feeds empty, which must change nothing.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        FloorScanDecoder decoder(ECHO, STEPS);
        decoder.feed(stream.data(), cut);
        decoder.feed(stream.data() + cut, stream.size() - cut);
        ASSERT_EQ(decoder.scans(), 2u) << "cut at " << cut;
        ASSERT_EQ(decoder.newestRangesMm(), second) << "cut at " << cut;
        ASSERT_EQ(decoder.dropped(), 0u) << "cut at " << cut;
    }
    // One byte a feed makes the decoder hold back and release a possible sum byte all through each
    // line after the echo.
    FloorScanDecoder byteByByte(ECHO, STEPS);
    for (char byte : stream) {
        byteByByte.feed(&byte, 1);
    }
    EXPECT_EQ(byteByByte.newestRangesMm(), second);
}

struct BadReplyCase {
    const char* name;
    // Called twice by the test, for the stream and for its length, so it must return the same
    // bytes each time.
    std::function<std::string()> reply;
    bool dropped;  // counted as a reply of the stream that was no scan
    std::string otherStatus;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BadReplyCase& badReply, std::ostream* out) {
    *out << badReply.name;
}

// Changes the byte `at` places after the first data line's start.
std::string withDataByte(std::string reply, std::size_t at, char byte) {
    // Echo of 15 and its line feed, 4 for "99b\n", 6 for the stamp's four characters, sum and line
    // feed: data starts at 26.
    const std::size_t dataStart = std::string(ECHO).size() + 1 + 4 + 6;
    reply[dataStart + at] = byte;
    return reply;
}

class FloorScanDecoderBadReply : public testing::TestWithParam<BadReplyCase> {};

TEST_P(FloorScanDecoderBadReply, NeverBecomesTheNewestScanAndTheNextOneComesThrough) {
    const std::vector<long> before = rangesFrom(100);
    const std::vector<long> after = rangesFrom(200);
    const std::string stream = scanReply(before) + GetParam().reply() + scanReply(after);
    FloorScanDecoder decoder(ECHO, STEPS);
    // The first feed stops right behind the bad reply, so its effect is checked before the next
    // scan could hide it; the second feed then shows that no state of the bad reply carries over.
    const std::size_t badEnds = scanReply(before).size() + GetParam().reply().size();
    decoder.feed(stream.data(), badEnds);
    EXPECT_EQ(decoder.scans(), 1u);
    EXPECT_EQ(decoder.newestRangesMm(), before);
    EXPECT_EQ(decoder.dropped(), GetParam().dropped ? 1u : 0u);
    EXPECT_EQ(decoder.otherStatus(), GetParam().otherStatus);
    decoder.feed(stream.data() + badEnds, stream.size() - badEnds);
    EXPECT_EQ(decoder.scans(), 2u);
    EXPECT_EQ(decoder.newestRangesMm(), after);
}

const std::vector<long> BAD_RANGES = rangesFrom(300);

INSTANTIATE_TEST_SUITE_P(
    Replies, FloorScanDecoderBadReply,
    testing::Values(
        BadReplyCase{"WrongDataSum",
                     [] {
                         std::string reply = scanReply(BAD_RANGES);
                         // The first line's 64 data bytes fill places 0 to 63, so its sum is at
                         // 64; flipping the lowest bit is sure to make it wrong.
                         const char sum = reply[std::string(ECHO).size() + 1 + 4 + 6 + 64];
                         return withDataByte(reply, 64, static_cast<char>(sum ^ 1));
                     },
                     true, ""},
        // '0' + 0x40 keeps the line's sum and is no character of the encoding.
        BadReplyCase{"ByteOutsideTheEncoding",
                     [] {
                         std::string reply = scanReply(BAD_RANGES);
                         // The first byte '0' becomes 'p', which decodes to 64, one above the
                         // largest digit.
                         const char kept = reply[std::string(ECHO).size() + 1 + 4 + 6];
                         return withDataByte(reply, 0, static_cast<char>(kept + 0x40));
                     },
                     true, ""},
        BadReplyCase{
            "OneRangeShort",
            [] { return scanReply(std::vector<long>(BAD_RANGES.begin() + 1, BAD_RANGES.end())); },
            true, ""},
        BadReplyCase{"OneRangeTooMany",
                     [] {
                         std::vector<long> more = BAD_RANGES;
                         more.push_back(1);
                         return scanReply(more);
                     },
                     true, ""},
        BadReplyCase{"ShortLineBeforeTheLast",
                     [] {
                         std::string reply = scanReply(BAD_RANGES);
                         const std::size_t dataStart = std::string(ECHO).size() + 1 + 4 + 6;
                         // The first line re-cut after 63 bytes, its sum fixed.
                         const std::string head = reply.substr(dataStart, 63);
                         const std::string tail = reply.substr(dataStart + 63, 1);
                         // The 66 skipped bytes are the old line's 64 of data, its sum and its
                         // line feed. Each range and sum stays right, so only the rule that a
                         // short line must be the last can refuse it.
                         return reply.substr(0, dataStart) + qrk::scip::withChecksum(head) + "\n" +
                                qrk::scip::withChecksum(tail) + "\n" + reply.substr(dataStart + 66);
                     },
                     true, ""},
        BadReplyCase{"NoTimeStamp",
                     [] {
                         // The first data line lands where the stamp belongs; its sum is right,
                         // but its 64 bytes are too long for a stamp.
                         return replyWith(
                             "99", qrk::scip::encodeDataLines(BAD_RANGES, qrk::scip::RANGE_CHARS));
                     },
                     true, ""},
        BadReplyCase{"WrongStatusSum", [] { return std::string(ECHO) + "\n99c\n\n"; }, true, ""},
        BadReplyCase{"SensorTrouble", [] { return replyWith("21", ""); }, true, "21"},
        BadReplyCase{"AnotherCommandsReply",
                     [] { return "QT\n" + qrk::scip::withChecksum("00") + "\n\n"; }, false, ""},
        BadReplyCase{"TheAcknowledgementAgain", [] { return ACKNOWLEDGEMENT; }, false, ""}),
    [](const testing::TestParamInfo<BadReplyCase>& param) { return param.param.name; });

}  // namespace
