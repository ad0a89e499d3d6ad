// SPDX-License-Identifier: Apache-2.0
// The one-pass decoder of a running stream's blocks: what each kind of block
// is taken for, and the values of a scan, decoded across its lines.

#include "StreamBlockDecoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "FakeSensorReplies.h"

namespace {

using qrk::test::operator<<;

namespace scip = qrk::scip;
using scip::StreamBlockKind;

// Gives decodeStreamBlock() one block at a time, with this echo as the running stream's command,
// and checks what it takes the block for. The scan cases are built from one good reply of 682
// steps; the others are bare replies, that scan with a byte changed, or lines put together by
// hand. A last test decodes twice into the same ScanData.
const std::string ECHO = "MD0044072501000";
const std::vector<long> RANGES = [] {
    std::vector<long> ranges;
    // Steps 44 to 725 of the echo make 682 values. The last is 20 + 681 * 7 = 4787, which needs
    // the third character of a range.
    for (long i = 0; i < 682; ++i) {
        ranges.push_back(20 + i * 7);  // every value distinct, some above 4095
    }
    return ranges;
}();
const std::string SCAN = qrk::test::scanReply(ECHO, 123456, RANGES);

// `text` with the byte at `at` moved by one, inside the encoding's alphabet.
std::string withByteChanged(std::string text, std::size_t at) {
    // The last character, o, steps down instead of up, so the changed byte is still a legal one
    // and only the sum can give it away.
    text[at] = text[at] == 'o' ? 'n' : static_cast<char>(text[at] + 1);
    return text;
}

struct BlockCase {
    const char* name;
    std::string block;
    StreamBlockKind kind;
    scip::ReplyError error;
};

// Damaged means that a sum or the status line is wrong; MalformedData means that the sums hold but
// the contents do not fit, as in 0?X0, where one character is left after the value 1000. In
// WrongDataSum the search from 30 starts beyond the echo, status and time lines, so five before
// the LF it finds is a data character.
const BlockCase BLOCK_CASES[] = {
    {"Scan", SCAN, StreamBlockKind::Scan, scip::ReplyError::None},
    {"ScanAfterNoise", "#+,\x01" + SCAN, StreamBlockKind::Scan, scip::ReplyError::None},
    {"ScanAfterOneCutShort", SCAN.substr(0, 100) + SCAN, StreamBlockKind::Scan,
     scip::ReplyError::None},
    {"AnotherCommandsReply", qrk::test::bareReply("QT", "00"), StreamBlockKind::OtherReply,
     scip::ReplyError::None},
    {"Acknowledgement", qrk::test::bareReply(ECHO, "00"), StreamBlockKind::Acknowledgement,
     scip::ReplyError::None},
    {"SensorTrouble", qrk::test::bareReply(ECHO, "50"), StreamBlockKind::SensorStatus,
     scip::ReplyError::None},
    {"WrongDataSum", withByteChanged(SCAN, SCAN.find('\n', 30) - 5), StreamBlockKind::Damaged,
     scip::ReplyError::BadLineSum},
    {"WrongStatusSum", ECHO + "\n99c\n\n", StreamBlockKind::Damaged,
     scip::ReplyError::BadStatusSum},
    {"NoStatus", ECHO + "\n\n", StreamBlockKind::Damaged, scip::ReplyError::NoStatus},
    {"NoTimeStamp", ECHO + "\n99b\n\n", StreamBlockKind::MalformedData, scip::ReplyError::None},
    {"ShortTimeStamp", ECHO + "\n99b\n" + scip::withChecksum("m2@") + "\n\n",
     StreamBlockKind::MalformedData, scip::ReplyError::None},
    {"ValueCutAtTheEnd",
     ECHO + "\n99b\n" + scip::withChecksum("m2@0") + "\n" + scip::withChecksum("0?X0") + "\n\n",
     StreamBlockKind::MalformedData, scip::ReplyError::None},
};

class StreamBlockDecoderCase : public testing::TestWithParam<BlockCase> {};

TEST_P(StreamBlockDecoderCase, TellsWhatTheBlockIs) {
    const BlockCase& c = GetParam();
    scip::ScanData into;
    const scip::StreamBlock decoded =
        scip::decodeStreamBlock(c.block, ECHO, scip::RANGE_CHARS, into);
    EXPECT_EQ(decoded.kind, c.kind);
    EXPECT_EQ(decoded.error, c.error);
    if (c.kind == StreamBlockKind::Scan) {
        EXPECT_EQ(into.timestampMs, 123456);
        EXPECT_EQ(into.values, RANGES);
    }
    if (c.kind == StreamBlockKind::SensorStatus) {
        EXPECT_EQ(decoded.status, "50");
    }
    // Noise in front of a scan does not count as a cut reply; the first 100 characters of another
    // one do.
    EXPECT_EQ(decoded.cutRepliesBefore, std::string(c.name) == "ScanAfterOneCutShort" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, StreamBlockDecoderCase, testing::ValuesIn(BLOCK_CASES),
                         qrk::test::CaseName());

TEST(StreamBlockDecoder, ReusesTheRoomItIsGiven) {
    scip::ScanData into;
    ASSERT_EQ(scip::decodeStreamBlock(SCAN, ECHO, scip::RANGE_CHARS, into).kind,
              StreamBlockKind::Scan);
    // An unchanged address shows that the second scan was written into the same buffer, without a
    // new allocation.
    const long* room = into.values.data();
    ASSERT_EQ(scip::decodeStreamBlock(SCAN, ECHO, scip::RANGE_CHARS, into).kind,
              StreamBlockKind::Scan);
    EXPECT_EQ(into.values.data(), room);
    // The second scan must replace the first: appended, there would be 1364 values.
    EXPECT_EQ(into.values, RANGES);
}

}  // namespace
