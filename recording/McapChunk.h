// SPDX-License-Identifier: Apache-2.0
#pragma once

// The chunk being filled: Message records kept uncompressed in memory with
// each channel's index of them, until finish() turns them into a Chunk record
// (compressed as asked) followed by one Message Index record per channel,
// and the Chunk Index that the summary keeps of it. Its memory grows with
// the messages of one chunk only; finish() leaves it empty with its capacity
// kept for the next.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ChunkCompression.h"
#include "McapRecords.h"

namespace qrk {

class McapChunk {
  public:
    explicit McapChunk(mcap::ChunkCompression compression) : compression_(compression) {}

    void addMessage(const mcap::Message& message);

    bool empty() const { return records_.empty(); }
    // The Message records taken so far, in bytes, uncompressed.
    std::size_t recordBytes() const { return records_.size(); }
    std::size_t messageCount() const { return messageCount_; }

    // Appends the Chunk record and its Message Index records to `out`, which
    // the caller writes to the file at `chunkStartOffset`, and returns the
    // chunk's index entry. Only for a chunk that is not empty.
    mcap::ChunkIndex finish(std::uint64_t chunkStartOffset, std::vector<std::uint8_t>& out);

  private:
    using IndexEntries = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

    mcap::ChunkCompression compression_;
    std::vector<std::uint8_t> records_;
    std::vector<std::uint8_t> stored_;  // the records as the chunk stores them
    // Keys stay between chunks (they are the file's channels); a channel with
    // no message in this chunk has an empty list and gets no index record.
    std::map<std::uint16_t, IndexEntries> indexByChannel_;
    std::size_t messageCount_ = 0;
    std::uint64_t startNs_ = 0;
    std::uint64_t endNs_ = 0;
};

}  // namespace qrk
