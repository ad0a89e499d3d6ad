// SPDX-License-Identifier: Apache-2.0
#include "LineNoise.h"

#include <gtest/gtest.h>

#include <string>

#include "ReplyFramer.h"
#include "ScipCodec.h"

namespace sim = qrk::sim;

namespace {

// A whole PP reply: a status line, eight fields that each end in ';' and a check character, and
// the empty line that closes a SCIP reply.
const std::string PP_REPLY =
    "PP\n00P\nMODL:SIM-URG;Z\nDMIN:20;4\nDMAX:5600;_\nARES:1024;\\\nAMIN:44;7\nAMAX:725;o\n"
    "AFRT:384;6\nSCAN:600;e\n\n";

}  // namespace

TEST(LineNoise, NeverMakesALineFeedSoNoReplyCanBeFramed) {
    sim::LineNoise noise;
    // Holds each of the 256 byte values once, the line feed itself among them.
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    std::string garbled;
    // One noise object serves all rounds, so the same input meets 64 different stretches of its
    // sequence.
    for (int round = 0; round < 64; ++round) {
        garbled += noise.garble(everyByte);
        garbled += noise.garble(PP_REPLY);
    }
    EXPECT_EQ(garbled.size(), 64 * (everyByte.size() + PP_REPLY.size()));
    EXPECT_EQ(garbled.find('\n'), std::string::npos);
    qrk::scip::ReplyFramer framer;
    framer.append(garbled);
    EXPECT_FALSE(framer.nextBlock());
}

TEST(LineNoise, SameBytesSameNoiseOnEveryRunButNotAtEveryPosition) {
    sim::LineNoise first;
    sim::LineNoise second;
    std::string once = first.garble(PP_REPLY);
    EXPECT_EQ(second.garble(PP_REPLY), once);
    // The first object goes on from where its earlier call stopped, so the noise depends on the
    // position since construction.
    EXPECT_NE(first.garble(PP_REPLY), once) << "a repeated reply repeats its noise";
    int unchanged = 0;
    for (std::size_t i = 0; i < once.size(); ++i) {
        unchanged += once[i] == PP_REPLY[i];
    }
    // Up to three bytes may come through unchanged by chance.
    EXPECT_LT(unchanged, 4) << once;
}
