// SPDX-License-Identifier: Apache-2.0
#include "McapRecords.h"

#include <zlib.h>

#include <limits>

namespace qrk::mcap {

namespace {

// 20 bytes, counting the 4-byte CRC that appendFooterBeforeCrc() leaves for its caller to add.
constexpr std::uint64_t FOOTER_CONTENT_BYTES = 8 + 8 + 4;

// Writes a placeholder for the byte count, then the pairs, then patches the count, which leaves
// out its own 4 bytes. The pair "a" and "bc" gives (4 + 1) + (4 + 2) = 11; an empty map gives 0.
// The count is cut to 32 bits, so the map has to pass fitsPrefixedMap() first.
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
    // The count is in bytes, not pairs: three pairs of 2 + 8 bytes give 30. The pairs follow in
    // the container's own order.
    out.u32(static_cast<std::uint32_t>(pairs.size() * (2 + 8)));
    for (const auto& [id, number] : pairs) {
        out.u16(id);
        out.u64(number);
    }
}

}  // namespace

// The length prefix has 32 bits, so 4294967295 bytes is the most it can state.
bool fitsPrefixedString(const std::string& text) {
    return text.size() <= std::numeric_limits<std::uint32_t>::max();
}

// Adds up what appendMap() would write, each key and value with its 4-byte prefix. The sum has 64
// bits so that it can pass the 32-bit limit without wrapping.
bool fitsPrefixedMap(const StringMap& entries) {
    std::uint64_t bytes = 0;
    for (const auto& [key, value] : entries) {
        bytes += 4 + key.size() + 4 + value.size();
    }
    return bytes <= std::numeric_limits<std::uint32_t>::max();
}

// Writes the opcode and an 8-byte placeholder for the length. The result is a position and not a
// pointer, so it still holds after the buffer grows; it must go to endRecord() once the whole
// content is written.
std::size_t beginRecord(LittleEndianBuffer& out, Opcode opcode) {
    out.u8(opcode);
    std::size_t lengthPosition = out.size();
    out.u64(0);
    return lengthPosition;
}

void endRecord(LittleEndianBuffer& out, std::size_t lengthPosition) {
    // The length counts only what follows the length field. With the field at 1 and the buffer at
    // 20 bytes, it is 20 - 1 - 8 = 11.
    out.patchU64(lengthPosition, out.size() - lengthPosition - 8);
}

void appendHeader(LittleEndianBuffer& out, const std::string& profile, const std::string& library) {
    std::size_t record = beginRecord(out, HEADER);
    out.prefixedString(profile);
    out.prefixedString(library);
    endRecord(out, record);
}

// The fields carry no names or tags, so here as in the other records their order and widths are
// the format itself.
void appendSchema(LittleEndianBuffer& out, std::uint16_t id, const std::string& name,
                  const std::string& encoding, const std::string& data) {
    std::size_t record = beginRecord(out, SCHEMA);
    out.u16(id);
    out.prefixedString(name);
    out.prefixedString(encoding);
    out.prefixedString(data);
    endRecord(out, record);
}

void appendChannel(LittleEndianBuffer& out, std::uint16_t id, std::uint16_t schemaId,
                   const std::string& topic, const std::string& messageEncoding,
                   const StringMap& metadata) {
    std::size_t record = beginRecord(out, CHANNEL);
    out.u16(id);
    out.u16(schemaId);
    out.prefixedString(topic);
    out.prefixedString(messageEncoding);
    appendMap(out, metadata);
    endRecord(out, record);
}

void appendMessage(LittleEndianBuffer& out, const MessageFields& fields, const std::uint8_t* data,
                   std::size_t size) {
    std::size_t record = beginRecord(out, MESSAGE);
    out.u16(fields.channelId);
    out.u32(fields.sequence);
    out.u64(fields.logTimeNs);
    out.u64(fields.publishTimeNs);
    // The data has no length of its own and runs to the end of the record. A reader gets its size
    // by taking the 2 + 4 + 8 + 8 = 22 bytes of fields off the record's length, so nothing may be
    // written after it.
    out.raw(data, size);
    endRecord(out, record);
}

void appendMetadata(LittleEndianBuffer& out, const std::string& name, const StringMap& entries) {
    std::size_t record = beginRecord(out, METADATA);
    out.prefixedString(name);
    appendMap(out, entries);
    endRecord(out, record);
}

void appendAttachment(LittleEndianBuffer& out, const AttachmentFields& fields,
                      const std::uint8_t* data, std::size_t size) {
    std::size_t record = beginRecord(out, ATTACHMENT);
    // Taken after the opcode and length, which the CRC must not cover: the length is still a
    // placeholder when the CRC is computed.
    std::size_t contentStart = out.size();
    out.u64(fields.logTimeNs);
    out.u64(fields.createTimeNs);
    out.prefixedString(fields.name);
    out.prefixedString(fields.mediaType);
    out.u64(size);
    out.raw(data, size);
    // The CRC covers every field before it, from the record's content on.
    uLong crc = crc32_z(0L, out.bytes().data() + contentStart, out.size() - contentStart);
    // Has to be the last field, and written before endRecord() so that the record's length
    // includes it.
    out.u32(static_cast<std::uint32_t>(crc));
    endRecord(out, record);
}

// The CRC covers the file from its opening magic up to this record's opcode; the file check skips
// the comparison when it is 0.
void appendDataEnd(LittleEndianBuffer& out, std::uint32_t dataSectionCrc) {
    std::size_t record = beginRecord(out, DATA_END);
    out.u32(dataSectionCrc);
    endRecord(out, record);
}

void appendMessageIndex(LittleEndianBuffer& out, std::uint16_t channelId,
                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) {
    std::size_t record = beginRecord(out, MESSAGE_INDEX);
    out.u16(channelId);
    // In bytes: each entry is a time and an offset of 8 bytes, so three entries give 48.
    out.u32(static_cast<std::uint32_t>(entries.size() * 16));
    for (const auto& [logTimeNs, offset] : entries) {
        out.u64(logTimeNs);
        out.u64(offset);
    }
    endRecord(out, record);
}

void appendChunkIndex(LittleEndianBuffer& out, const ChunkIndexFields& fields) {
    std::size_t record = beginRecord(out, CHUNK_INDEX);
    out.u64(fields.messageStartNs);
    out.u64(fields.messageEndNs);
    out.u64(fields.chunkStartOffset);
    out.u64(fields.chunkLength);
    appendIdMap(out, fields.messageIndexOffsets);
    out.u64(fields.messageIndexLength);
    out.prefixedString("");  // no compression
    // The compressed and the uncompressed size, the same number because the records are stored as
    // they are.
    out.u64(fields.recordsSize);
    out.u64(fields.recordsSize);
    endRecord(out, record);
}

void appendAttachmentIndex(LittleEndianBuffer& out, const AttachmentIndexFields& fields) {
    std::size_t record = beginRecord(out, ATTACHMENT_INDEX);
    out.u64(fields.offset);
    out.u64(fields.length);
    out.u64(fields.attachment.logTimeNs);
    out.u64(fields.attachment.createTimeNs);
    // The size of the attachment's data alone, whereas `length` above is a field of its own.
    out.u64(fields.dataSize);
    out.prefixedString(fields.attachment.name);
    out.prefixedString(fields.attachment.mediaType);
    endRecord(out, record);
}

// Repeats the name beside the offset and length, so an entry can be found by name without visiting
// the Metadata record.
void appendMetadataIndex(LittleEndianBuffer& out, std::uint64_t offset, std::uint64_t length,
                         const std::string& name) {
    std::size_t record = beginRecord(out, METADATA_INDEX);
    out.u64(offset);
    out.u64(length);
    out.prefixedString(name);
    endRecord(out, record);
}

void appendStatistics(LittleEndianBuffer& out, const StatisticsFields& fields) {
    std::size_t record = beginRecord(out, STATISTICS);
    out.u64(fields.messageCount);
    // The schema count is 16 bits wide where the counts after it are 32; a reader relies on these
    // widths to find the fields that follow.
    out.u16(fields.schemaCount);
    out.u32(fields.channelCount);
    out.u32(fields.attachmentCount);
    out.u32(fields.metadataCount);
    out.u32(fields.chunkCount);
    out.u64(fields.messageStartNs);
    out.u64(fields.messageEndNs);
    appendIdMap(out, fields.channelMessageCounts);
    endRecord(out, record);
}

// Names one group of summary records by the opcode they share, with where the group starts and how
// long it is.
void appendSummaryOffset(LittleEndianBuffer& out, Opcode groupOpcode, std::uint64_t groupStart,
                         std::uint64_t groupLength) {
    std::size_t record = beginRecord(out, SUMMARY_OFFSET);
    out.u8(groupOpcode);
    out.u64(groupStart);
    out.u64(groupLength);
    endRecord(out, record);
}

// Writes the record without endRecord(), which would patch in 16, as the CRC is not there yet; the
// full 20 is stated up front. The summary's CRC also covers these 1 + 8 + 16 = 25 bytes, so the
// caller computes it after this call and then appends it as the last 4 bytes.
void appendFooterBeforeCrc(LittleEndianBuffer& out, std::uint64_t summaryStart,
                           std::uint64_t summaryOffsetStart) {
    out.u8(FOOTER);
    out.u64(FOOTER_CONTENT_BYTES);
    out.u64(summaryStart);
    out.u64(summaryOffsetStart);
}

}  // namespace qrk::mcap
