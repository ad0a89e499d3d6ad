// SPDX-License-Identifier: Apache-2.0
#pragma once

// Splits a byte stream into reply blocks ended by an empty line, in one pass
// over the bytes as they arrive: each byte is looked at once, complete blocks
// are found as their last byte comes in and handed out in place, without a
// copy. Pure: no I/O.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrk::scip {

class ReplyFramer {
  public:
    // Adds bytes as they came. A block is everything since the end of the
    // previous one, its ending empty line included, so stray bytes before a
    // reply end up at its front; line feeds between blocks are dropped (the
    // tail of an earlier reply, or line noise). Views handed out before are
    // no longer valid afterwards.
    void append(std::string_view bytes);

    // The oldest complete block not yet taken; nothing while none is
    // complete. The view stays valid until the next append() or clear().
    std::optional<std::string_view> nextBlock();

    // The complete block `index` places after the oldest not yet taken
    // (below queuedBlocks()), left in the queue; valid as nextBlock()'s.
    std::string_view queuedBlock(std::size_t index) const {
        const Block& block = blocks_[firstBlock_ + index];
        return std::string_view(buffer_).substr(block.start, block.end - block.start);
    }
    // Complete blocks not yet taken, and their bytes.
    std::size_t queuedBlocks() const { return blocks_.size() - firstBlock_; }
    std::size_t queuedBytes() const { return queuedBytes_; }
    // Bytes kept that end no block yet.
    std::size_t pendingBytes() const { return buffer_.size() - pendingStart_; }

    // Drops the oldest complete block not yet taken; the bytes that end no
    // block yet; every byte kept.
    void dropOldestBlock();
    void dropPending() { pendingStart_ = buffer_.size(); }
    void clear();

  private:
    struct Block {
        std::size_t start;
        std::size_t end;  // one past its last byte
    };

    // Gives the buffer's front back once enough of it is taken.
    void compact();

    std::string buffer_;
    std::size_t pendingStart_ = 0;  // where the block not yet complete begins
    // Complete blocks from firstBlock_ on, not yet taken; kept in a vector
    // whose room is reused, so that a running stream allocates nothing.
    std::vector<Block> blocks_;
    std::size_t firstBlock_ = 0;
    std::size_t queuedBytes_ = 0;
};

}  // namespace qrk::scip
