// SPDX-License-Identifier: Apache-2.0
// The reply framer: blocks ended by an empty line, found however the bytes
// were cut, handed out in order, and the bounds a link puts on what it keeps.

#include "ReplyFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qrk::scip::ReplyFramer;
using Blocks = std::vector<std::string>;

const std::string STREAM =
    "\n\nQT\n00P\n\n\nPP\n00P\nDMIN:20;4\n\n#+,MD0044072501000\n99b\nm2@0?\n0?X0CB00CO\n\nMD00";
const Blocks BLOCKS = {"QT\n00P\n\n", "PP\n00P\nDMIN:20;4\n\n",
                       "#+,MD0044072501000\n99b\nm2@0?\n0?X0CB00CO\n\n"};
constexpr std::size_t TAIL_BYTES = 4;  // "MD00", no end yet

Blocks takeAll(ReplyFramer& framer) {
    Blocks blocks;
    while (std::optional<std::string_view> block = framer.nextBlock()) {
        blocks.emplace_back(*block);
    }
    return blocks;
}

TEST(ReplyFramer, FindsTheSameBlocksHoweverTheBytesAreCut) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, STREAM.size()}) {
        ReplyFramer framer;
        Blocks blocks;
        for (std::size_t at = 0; at < STREAM.size(); at += piece) {
            framer.append(std::string_view(STREAM).substr(at, piece));
            Blocks taken = takeAll(framer);
            blocks.insert(blocks.end(), taken.begin(), taken.end());
        }
        EXPECT_EQ(blocks, BLOCKS) << "pieces of " << piece;
        EXPECT_EQ(framer.pendingBytes(), TAIL_BYTES) << "pieces of " << piece;
    }
}

TEST(ReplyFramer, KeepsCompleteBlocksUntilTakenAndCountsThem) {
    ReplyFramer framer;
    framer.append(STREAM);
    EXPECT_EQ(framer.queuedBlocks(), BLOCKS.size());
    EXPECT_EQ(framer.queuedBytes(), BLOCKS[0].size() + BLOCKS[1].size() + BLOCKS[2].size());
    EXPECT_EQ(framer.queuedBlock(1), BLOCKS[1]);
    framer.dropOldestBlock();
    EXPECT_EQ(takeAll(framer), Blocks(BLOCKS.begin() + 1, BLOCKS.end()));
    EXPECT_EQ(framer.queuedBytes(), 0u);
}

TEST(ReplyFramer, DroppedPendingBytesStartNoBlockWithWhatComesNext) {
    ReplyFramer framer;
    framer.append("noise without an end\n");
    framer.dropPending();
    EXPECT_EQ(framer.pendingBytes(), 0u);
    // The line feed that would have ended the dropped bytes' block is no reply.
    framer.append("\nQT\n00P\n\n");
    EXPECT_EQ(takeAll(framer), Blocks{"QT\n00P\n\n"});
}

// A long run gives the front of the buffer back now and then; the blocks
// still waiting must come out whole and in order across that.
TEST(ReplyFramer, BlocksWaitingAcrossManyAppendsComeOutWhole) {
    ReplyFramer framer;
    Blocks expected;
    Blocks taken;
    for (int i = 0; i < 2000; ++i) {
        const std::string block =
            "MD" + std::to_string(i) + "\n99b\n" + std::string(60, 'x') + "\n\n";
        expected.push_back(block);
        framer.append(block.substr(0, 10));
        framer.append(block.substr(10));
        if (i % 3 == 0) {
            Blocks some = takeAll(framer);
            taken.insert(taken.end(), some.begin(), some.end());
        }
    }
    Blocks rest = takeAll(framer);
    taken.insert(taken.end(), rest.begin(), rest.end());
    EXPECT_EQ(taken, expected);
}

}  // namespace
