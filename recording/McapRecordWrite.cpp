// SPDX-License-Identifier: Apache-2.0
// Writing the MCAP records (McapRecords.h).
#include "McapRecords.h"

#include <zlib.h>

#include <limits>

namespace qrk::mcap {

namespace {

// Encodes MCAP records at the end of a byte buffer, so several can stand there one after another.
// A record's length precedes its content but is known only afterwards: beginRecord() leaves a zero
// in its place and returns where it stands, and endRecord() patches it once the fields are in.
// Between these two calls each append() writes its fields in the order the format sets, which the
// read functions follow too. Lengths are not checked while writing, so the fits functions have to
// be asked first. The Footer takes another way, with a fixed length and a CRC left to the caller.
constexpr std::uint64_t FOOTER_CONTENT_BYTES = 8 + 8 + 4;

// Patches the byte count afterwards, as a record does its length. The 4 taken off is the count
// field itself: at position 30, the one pair "a" and "bc" takes 4 + 1 + 4 + 2 = 11 bytes, the
// buffer ends at 45, and 45 - 30 - 4 = 11. An empty map is a count of 0.
void appendMap(LittleEndianBuffer& out, const StringMap& entries) {
    std::size_t lengthPosition = out.size();
    out.u32(0);
    for (const auto& [key, value] : entries) {
        out.prefixedString(key);
        out.prefixedString(value);
    }
    out.patchU32(lengthPosition, static_cast<std::uint32_t>(out.size() - lengthPosition - 4));
}

// MCAP's map<uint16, uint64>: its byte count, then the pairs.
template <typename Pairs>
void appendIdMap(LittleEndianBuffer& out, const Pairs& pairs) {
    // Pairs have a fixed width, so the count is known beforehand and needs no patch: three pairs
    // give 30. It counts bytes, not pairs.
    out.u32(static_cast<std::uint32_t>(pairs.size() * (2 + 8)));
    for (const auto& [id, number] : pairs) {
        out.u16(id);
        out.u64(number);
    }
}

}  // namespace

bool fitsPrefixedString(const std::string& text) {
    return text.size() <= std::numeric_limits<std::uint32_t>::max();
}

// Sums what appendMap() will write, the two 4-byte lengths of each pair included, in 64 bits so
// that the sum can pass the 32-bit limit and be seen to. If the sum fits, each key and value does
// as well.
bool fitsPrefixedMap(const StringMap& entries) {
    std::uint64_t bytes = 0;
    for (const auto& [key, value] : entries) {
        bytes += 4 + key.size() + 4 + value.size();
    }
    return bytes <= std::numeric_limits<std::uint32_t>::max();
}

// The position returned is that of the length, one byte after the opcode, and goes to endRecord()
// unchanged. It is an index and not a pointer, so it stays good when the buffer grows.
std::size_t beginRecord(LittleEndianBuffer& out, Opcode opcode) {
    out.u8(opcode);
    std::size_t lengthPosition = out.size();
    out.u64(0);
    return lengthPosition;
}

void endRecord(LittleEndianBuffer& out, std::size_t lengthPosition) {
    // The length leaves out the opcode and its own 8 bytes. A DataEnd at the start of a buffer has
    // its length at 1 and ends at 13, which gives 13 - 1 - 8 = 4.
    out.patchU64(lengthPosition, out.size() - lengthPosition - 8);
}

void append(LittleEndianBuffer& out, const Header& header) {
    std::size_t record = beginRecord(out, HEADER);
    out.prefixedString(header.profile);
    out.prefixedString(header.library);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const Schema& schema) {
    std::size_t record = beginRecord(out, SCHEMA);
    out.u16(schema.id);
    out.prefixedString(schema.name);
    out.prefixedString(schema.encoding);
    out.prefixedString(schema.data);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const Channel& channel) {
    std::size_t record = beginRecord(out, CHANNEL);
    out.u16(channel.id);
    out.u16(channel.schemaId);
    out.prefixedString(channel.topic);
    out.prefixedString(channel.messageEncoding);
    appendMap(out, channel.metadata);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const Message& message) {
    std::size_t record = beginRecord(out, MESSAGE);
    out.u16(message.channelId);
    out.u32(message.sequence);
    out.u64(message.logTimeNs);
    out.u64(message.publishTimeNs);
    // Written without a length, because the reader takes the rest of the record as data; so it has
    // to stay the last field.
    out.raw(message.data.data, message.data.size);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const Metadata& metadata) {
    std::size_t record = beginRecord(out, METADATA);
    out.prefixedString(metadata.name);
    appendMap(out, metadata.entries);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const Attachment& attachment) {
    std::size_t record = beginRecord(out, ATTACHMENT);
    // Taken after beginRecord(), so the opcode and the still unpatched length stay out of the CRC.
    std::size_t contentStart = out.size();
    out.u64(attachment.logTimeNs);
    out.u64(attachment.createTimeNs);
    out.prefixedString(attachment.name);
    out.prefixedString(attachment.mediaType);
    // This length has 64 bits, unlike those of the strings, so the data is not bound by
    // fitsPrefixedString().
    out.u64(attachment.data.size);
    out.raw(attachment.data.data, attachment.data.size);
    // The CRC covers every field before it, from the record's content on.
    uLong crc = crc32_z(0L, out.bytes().data() + contentStart, out.size() - contentStart);
    out.u32(static_cast<std::uint32_t>(crc));
    // Ends the record after the CRC, whose 4 bytes belong to the content length.
    endRecord(out, record);
}

// Stores what it is given: the records must already be compressed as `compression` says, and the
// size and CRC must be those of the uncompressed records.
void append(LittleEndianBuffer& out, const Chunk& chunk) {
    std::size_t record = beginRecord(out, CHUNK);
    out.u64(chunk.messageStartNs);
    out.u64(chunk.messageEndNs);
    out.u64(chunk.uncompressedSize);
    out.u32(chunk.uncompressedCrc);
    out.prefixedString(chunk.compression);
    out.u64(chunk.records.size);
    out.raw(chunk.records.data, chunk.records.size);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const DataEnd& end) {
    std::size_t record = beginRecord(out, DATA_END);
    out.u32(end.dataSectionCrc);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const MessageIndex& index) {
    std::size_t record = beginRecord(out, MESSAGE_INDEX);
    out.u16(index.channelId);
    // Bytes, not entries: each entry is two 64-bit numbers, so 3 entries give 48.
    out.u32(static_cast<std::uint32_t>(index.entries.size() * 16));
    for (const auto& [logTimeNs, offset] : index.entries) {
        out.u64(logTimeNs);
        out.u64(offset);
    }
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const ChunkIndex& index) {
    std::size_t record = beginRecord(out, CHUNK_INDEX);
    out.u64(index.messageStartNs);
    out.u64(index.messageEndNs);
    out.u64(index.chunkStartOffset);
    out.u64(index.chunkLength);
    appendIdMap(out, index.messageIndexOffsets);
    out.u64(index.messageIndexLength);
    out.prefixedString(index.compression);
    out.u64(index.compressedSize);
    out.u64(index.uncompressedSize);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const AttachmentIndex& index) {
    std::size_t record = beginRecord(out, ATTACHMENT_INDEX);
    out.u64(index.offset);
    out.u64(index.length);
    out.u64(index.logTimeNs);
    out.u64(index.createTimeNs);
    out.u64(index.dataSize);
    out.prefixedString(index.name);
    out.prefixedString(index.mediaType);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const MetadataIndex& index) {
    std::size_t record = beginRecord(out, METADATA_INDEX);
    out.u64(index.offset);
    out.u64(index.length);
    out.prefixedString(index.name);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const Statistics& statistics) {
    std::size_t record = beginRecord(out, STATISTICS);
    out.u64(statistics.messageCount);
    // The schema count has 16 bits while the four counts after it have 32. The fields before the
    // map take 42 bytes, so with two channels the content is 42 + 4 + 20 = 66.
    out.u16(statistics.schemaCount);
    out.u32(statistics.channelCount);
    out.u32(statistics.attachmentCount);
    out.u32(statistics.metadataCount);
    out.u32(statistics.chunkCount);
    out.u64(statistics.messageStartNs);
    out.u64(statistics.messageEndNs);
    appendIdMap(out, statistics.channelMessageCounts);
    endRecord(out, record);
}

void append(LittleEndianBuffer& out, const SummaryOffset& offset) {
    std::size_t record = beginRecord(out, SUMMARY_OFFSET);
    out.u8(offset.groupOpcode);
    out.u64(offset.groupStart);
    out.u64(offset.groupLength);
    endRecord(out, record);
}

void appendFooterBeforeCrc(LittleEndianBuffer& out, std::uint64_t summaryStart,
                           std::uint64_t summaryOffsetStart) {
    out.u8(FOOTER);
    // Already counts the 4 CRC bytes the caller has yet to add. This function appends 1 + 8 + 16 =
    // 25 bytes, and the CRC brings the record to 29.
    out.u64(FOOTER_CONTENT_BYTES);
    out.u64(summaryStart);
    out.u64(summaryOffsetStart);
}

}  // namespace qrk::mcap
