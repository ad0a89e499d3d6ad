// McapWriter's last part: the end of the data section and the summary after it.

#include <tuple>

#include "McapWriter.h"

namespace qrk {

// Closes the file in one pass: the Data End record, then the summary (schemas, channels,
// statistics and the replayed indexes), a Summary Offset for each group that wrote something, the
// Footer and the closing magic. What is built here goes through scratch_, cleared and refilled
// through `out`, so its bytes must reach the file before the next clear. The first append that
// fails ends the work and its failure is returned.
McapResult<Done> McapWriter::writeSummary() {
    scratch_.clear();
    LittleEndianBuffer out(scratch_);
    // The data section's CRC covers the file from its first byte, magic included.
    mcap::appendDataEnd(out, file_->crc());
    auto written = appendRecord(scratch_);
    if (!written.ok()) {
        return written;
    }

    std::uint64_t summaryStart = file_->appendedBytes();
    // Restarted once Data End is in, so that the Footer's CRC takes in nothing before
    // summaryStart.
    file_->restartCrc();
    std::vector<std::tuple<mcap::Opcode, std::uint64_t, std::uint64_t>> groups;
    auto group = [&](mcap::Opcode opcode, const auto& writeContent) -> McapResult<Done> {
        std::uint64_t start = file_->appendedBytes();
        auto content = writeContent();
        if (!content.ok()) {
            return content;
        }
        // With no attachments, say, the replay appends nothing, the position stays at start and
        // the group gets no Summary Offset.
        if (file_->appendedBytes() > start) {
            groups.emplace_back(opcode, start, file_->appendedBytes() - start);
        }
        return Done{};
    };
    auto append = [&](const std::uint8_t* data, std::size_t size) {
        return track(file_->append(data, size));
    };
    auto copy = [&](const IndexSpill& spill) {
        // Returned unrun, so that group reads the position before and after the replay.
        return [&spill, &append, this] { return track(spill.replay(append)); };
    };
    auto statistics = [&] {
        scratch_.clear();
        mcap::appendStatistics(out, statistics_);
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
        mcap::appendSummaryOffset(out, opcode, start, length);
    }
    mcap::appendFooterBeforeCrc(out, summaryStart, summaryOffsetStart);
    written = appendRecord(scratch_);
    if (!written.ok()) {
        return written;
    }
    // The summary's CRC runs from its start to the Footer's field before it.
    scratch_.clear();
    // Read before this append, which would otherwise count the CRC's own bytes.
    out.u32(file_->crc());
    out.raw(mcap::MAGIC, sizeof mcap::MAGIC);
    return appendRecord(scratch_);
}

}  // namespace qrk
