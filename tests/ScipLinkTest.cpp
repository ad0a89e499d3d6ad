// SPDX-License-Identifier: Apache-2.0
#include "ScipLink.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "CaseName.h"
#include "FakeByteStream.h"

namespace {

using qrk::test::operator<<;

// Bytes for one delivery and what that delivery alone adds to the link's counters.
struct ByteCountCase {
    const char* name;
    std::string bytes;
    std::size_t lineFeeds;
    std::size_t foreign;  // neither printable ASCII nor LF
};

// 64 printable bytes: the link counts a chunk of that size at a time.
std::string chunk(char filler = 'A') {
    return std::string(64, filler);
}

const ByteCountCase BYTE_COUNT_CASES[] = {
    {"Nothing", "", 0, 0},
    {"PrintableEdges", std::string(" ~\n", 3), 1, 0},
    {"JustOutside", std::string("\x1f\x7f", 2), 0, 2},
    {"ControlsAndHighBytes", std::string("\0\r\t\x80\xff", 5), 0, 5},
    {"AWholeChunk", chunk().replace(63, 1, "\n"), 1, 0},
    {"ForeignInTheChunkAndTheTail", chunk().replace(0, 1, "\x01") + std::string("\xfe\n", 2), 1, 2},
    {"ManyChunksOfLineFeeds", std::string(64 * 5 + 3, '\n'), 64 * 5 + 3, 0},
    {"ManyChunksOfForeignBytes", std::string(64 * 4 + 1, '\0'), 0, 64 * 4 + 1},
};

class ScipLinkByteCounts : public testing::TestWithParam<ByteCountCase> {};

// The link reads from a fake stream, so the test decides which bytes are waiting. A single receive
// has to take the whole delivery, up to 323 bytes here, although its deadline is already due.
TEST_P(ScipLinkByteCounts, CountsLineFeedsAndBytesScipNeverSends) {
    const ByteCountCase& c = GetParam();
    qrk::test::FakeClock clock;
    qrk::test::FakeByteStream sensor(clock);
    qrk::ScipLink link(sensor, clock);
    // Twice, so that the counts add up over reads.
    for (int read = 1; read <= 2; ++read) {
        sensor.deliver(c.bytes);
        link.receive(qrk::Deadline::now(clock));
        // The counters are running totals and are not reset by a read. The case with foreign bytes
        // in chunk and tail has 66 bytes, one line feed and two foreign bytes; after the second
        // read the link must show 132, 2 and 4.
        EXPECT_EQ(link.bytesReceived(), read * c.bytes.size());
        EXPECT_EQ(link.lineFeedsReceived(), read * c.lineFeeds);
        EXPECT_EQ(link.foreignBytesReceived(), read * c.foreign);
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, ScipLinkByteCounts, testing::ValuesIn(BYTE_COUNT_CASES),
                         qrk::test::CaseName());

}  // namespace
