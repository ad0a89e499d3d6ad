// SPDX-License-Identifier: Apache-2.0
// McapWriter's last part: the end of the data section and the summary after it.

#include <tuple>

#include "McapWriter.h"

namespace qrk {

namespace {

// Room enough for the records close() writes whose size does not grow with
// the file: the open chunk's own fields and its Message Index records (a few
// channels), the DataEnd, the Statistics, one Summary Offset per group and
// the Footer with the closing magic.
constexpr std::uint64_t FIXED_CLOSING_BYTES = 4096;
// Each channel's entry in the Statistics, and in a Chunk Index.
constexpr std::uint64_t BYTES_PER_CHANNEL = 2 * (2 + 8);
// Each message's entry in its chunk's Message Index: log time and offset.
constexpr std::uint64_t INDEX_BYTES_PER_MESSAGE = 8 + 8;

}  // namespace

std::uint64_t McapWriter::closingBytesAtMost() const {
    return FIXED_CLOSING_BYTES + INDEX_BYTES_PER_MESSAGE * chunk_.messageCount() +
           schemaRecords_.size() + channelRecords_.size() +
           BYTES_PER_CHANNEL * sequenceByChannel_.size() + chunkIndexes_.size() +
           attachmentIndexes_.size() + metadataIndexes_.size();
}

McapResult<Done> McapWriter::writeSummary() {
    scratch_.clear();
    LittleEndianBuffer out(scratch_);
    // The data section's CRC covers the file from its first byte, magic included.
    mcap::append(out, mcap::DataEnd{crc_});
    auto written = appendRecord(scratch_);
    if (!written.ok()) {
        return written;
    }

    std::uint64_t summaryStart = file_->appendedBytes();
    crc_ = 0;
    std::vector<std::tuple<mcap::Opcode, std::uint64_t, std::uint64_t>> groups;
    auto group = [&](mcap::Opcode opcode, const auto& writeContent) -> McapResult<Done> {
        std::uint64_t start = file_->appendedBytes();
        auto content = writeContent();
        if (!content.ok()) {
            return content;
        }
        if (file_->appendedBytes() > start) {
            groups.emplace_back(opcode, start, file_->appendedBytes() - start);
        }
        return Done{};
    };
    auto copy = [&](const IndexSpill& spill) {
        return [&spill, this] {
            return track(spill.replay(
                [this](const std::uint8_t* data, std::size_t size) { return append(data, size); }));
        };
    };
    auto statistics = [&] {
        scratch_.clear();
        mcap::append(out, statistics_);
        return appendRecord(scratch_);
    };

    written = group(mcap::SCHEMA, [&] { return appendRecord(schemaRecords_); });
    if (written.ok()) {
        written = group(mcap::CHANNEL, [&] { return appendRecord(channelRecords_); });
    }
    if (written.ok()) {
        written = group(mcap::STATISTICS, statistics);
    }
    if (written.ok()) {
        written = group(mcap::CHUNK_INDEX, copy(chunkIndexes_));
    }
    if (written.ok()) {
        written = group(mcap::ATTACHMENT_INDEX, copy(attachmentIndexes_));
    }
    if (written.ok()) {
        written = group(mcap::METADATA_INDEX, copy(metadataIndexes_));
    }
    if (!written.ok()) {
        return written;
    }

    std::uint64_t summaryOffsetStart = file_->appendedBytes();
    scratch_.clear();
    for (const auto& [opcode, start, length] : groups) {
        mcap::append(out, mcap::SummaryOffset{opcode, start, length});
    }
    mcap::appendFooterBeforeCrc(out, summaryStart, summaryOffsetStart);
    written = appendRecord(scratch_);
    if (!written.ok()) {
        return written;
    }
    // The summary's CRC runs from its start to the Footer's field before it.
    scratch_.clear();
    out.u32(crc_);
    out.raw(mcap::MAGIC, sizeof mcap::MAGIC);
    return appendRecord(scratch_);
}

}  // namespace qrk
