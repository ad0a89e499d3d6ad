// SPDX-License-Identifier: Apache-2.0
#include "McapChunk.h"

#include <zlib.h>

#include <algorithm>

namespace qrk {

// Gathers messages into one uncompressed chunk and writes it out with an index for each channel
// that has messages in it. addMessage appends the record and notes its log time and offset; finish
// writes the chunk, then the indexes, returns what the chunk index needs, and empties the object
// for the next chunk.
void McapChunk::addMessage(const mcap::MessageFields& fields, const std::uint8_t* data,
                           std::size_t size) {
    // finish leaves the old times in place, so the first message of a chunk must set both bounds
    // anew.
    if (messageCount_ == 0) {
        startNs_ = endNs_ = fields.logTimeNs;
    }
    startNs_ = std::min(startNs_, fields.logTimeNs);
    endNs_ = std::max(endNs_, fields.logTimeNs);
    // The offset has to be taken before the record is appended, so that it points at the record's
    // start.
    indexByChannel_[fields.channelId].emplace_back(fields.logTimeNs, records_.size());
    LittleEndianBuffer out(records_);
    mcap::appendMessage(out, fields, data, size);
    ++messageCount_;
}

mcap::ChunkIndexFields McapChunk::finish(std::uint64_t chunkStartOffset,
                                         std::vector<std::uint8_t>& out) {
    mcap::ChunkIndexFields index;
    index.messageStartNs = startNs_;
    index.messageEndNs = endNs_;
    index.chunkStartOffset = chunkStartOffset;
    index.recordsSize = records_.size();

    LittleEndianBuffer buffer(out);
    // `out` may already hold bytes, so lengths and offsets are measured from here.
    std::size_t chunkStart = buffer.size();
    std::size_t record = mcap::beginRecord(buffer, mcap::CHUNK);
    buffer.u64(startNs_);
    buffer.u64(endNs_);
    buffer.u64(records_.size());
    buffer.u32(static_cast<std::uint32_t>(crc32_z(0L, records_.data(), records_.size())));
    buffer.prefixedString("");  // uncompressed: cheap, and any reader can take it
    // The stored size equals the uncompressed size above, as nothing is compressed.
    buffer.u64(records_.size());
    buffer.raw(records_.data(), records_.size());
    mcap::endRecord(buffer, record);
    index.chunkLength = buffer.size() - chunkStart;

    std::size_t indexesStart = buffer.size();
    for (auto& [channelId, entries] : indexByChannel_) {
        // Lists are emptied but their channels stay in the map, so a channel silent in this chunk
        // is still met here.
        if (entries.empty()) {
            continue;
        }
        // Readers look messages up by log time; a clock stepped back while
        // recording must not leave a list out of order.
        auto byTime = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(entries.begin(), entries.end(), byTime)) {
            std::stable_sort(entries.begin(), entries.end(), byTime);
        }
        // With the chunk at 1000 and 300 bytes written since, this index lies at 1300.
        index.messageIndexOffsets.emplace_back(channelId,
                                               chunkStartOffset + (buffer.size() - chunkStart));
        mcap::appendMessageIndex(buffer, channelId, entries);
        entries.clear();
    }
    index.messageIndexLength = buffer.size() - indexesStart;

    records_.clear();
    messageCount_ = 0;
    return index;
}

}  // namespace qrk
