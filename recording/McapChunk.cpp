// SPDX-License-Identifier: Apache-2.0
#include "McapChunk.h"

#include <zlib.h>

#include <algorithm>

namespace qrk {

// Gathers messages into one growing run of serialised records, tracking their earliest and latest
// log time and each one's offset by channel, then turns the lot into a stored chunk with its
// indexes. addMessage takes the offset before appending, so it marks where the record begins.
// finish writes the chunk first, since the index offsets are counted from its start, and sets the
// message count back to 0 so that the next addMessage seeds the time range afresh.
void McapChunk::addMessage(const mcap::Message& message) {
    if (messageCount_ == 0) {
        startNs_ = endNs_ = message.logTimeNs;
    }
    startNs_ = std::min(startNs_, message.logTimeNs);
    endNs_ = std::max(endNs_, message.logTimeNs);
    indexByChannel_[message.channelId].emplace_back(message.logTimeNs, records_.size());
    LittleEndianBuffer out(records_);
    mcap::append(out, message);
    ++messageCount_;
}

mcap::ChunkIndex McapChunk::finish(std::uint64_t chunkStartOffset, std::vector<std::uint8_t>& out) {
    mcap::Chunk chunk;
    chunk.messageStartNs = startNs_;
    chunk.messageEndNs = endNs_;
    chunk.uncompressedSize = records_.size();
    chunk.uncompressedCrc =
        static_cast<std::uint32_t>(crc32_z(0L, records_.data(), records_.size()));
    chunk.compression = mcap::chunkCompressionName(compression_);
    if (compression_ == mcap::ChunkCompression::None) {
        chunk.records = records_;
    } else {
        mcap::compressChunk(compression_, records_, stored_);
        chunk.records = stored_;
    }

    mcap::ChunkIndex index;
    index.messageStartNs = startNs_;
    index.messageEndNs = endNs_;
    index.chunkStartOffset = chunkStartOffset;
    index.compression = chunk.compression;
    index.compressedSize = chunk.records.size;
    index.uncompressedSize = records_.size();

    LittleEndianBuffer buffer(out);
    const std::size_t chunkStart = buffer.size();
    mcap::append(buffer, chunk);
    index.chunkLength = buffer.size() - chunkStart;

    const std::size_t indexesStart = buffer.size();
    for (auto& [channelId, entries] : indexByChannel_) {
        if (entries.empty()) {
            continue;
        }
        // Readers look messages up by log time; a clock stepped back while
        // recording must not leave a list out of order.
        auto byTime = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(entries.begin(), entries.end(), byTime)) {
            std::stable_sort(entries.begin(), entries.end(), byTime);
        }
        // Turns a position in `out` into a file offset: with 100 bytes already in `out`, a
        // 500-byte chunk and chunkStartOffset 2000, the first index lies at 2000 + (600 - 100) =
        // 2500.
        index.messageIndexOffsets.emplace_back(channelId,
                                               chunkStartOffset + (buffer.size() - chunkStart));
        mcap::MessageIndex messageIndex{channelId, {}};
        // Lends the list to the record without copying; the swap back and the clear keep its
        // capacity for the next chunk.
        messageIndex.entries.swap(entries);
        mcap::append(buffer, messageIndex);
        entries.swap(messageIndex.entries);
        entries.clear();
    }
    index.messageIndexLength = buffer.size() - indexesStart;

    records_.clear();
    messageCount_ = 0;
    return index;
}

}  // namespace qrk
