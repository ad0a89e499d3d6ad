// SPDX-License-Identifier: Apache-2.0
#pragma once

// The MCAP records this writer makes, each appended whole (opcode, content
// length, content) to a buffer; pure, no I/O. Times are nanoseconds since the
// Unix epoch. A caller checks beforehand that every text fits its 32-bit
// length field (fitsPrefixedString).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LittleEndianBuffer.h"

namespace qrk::mcap {

// The 8 bytes that open and close every MCAP file.
inline constexpr std::uint8_t MAGIC[] = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};
// Opcode and content length in front of every record.
inline constexpr std::size_t RECORD_PREFIX_BYTES = 1 + 8;

enum Opcode : std::uint8_t {
    HEADER = 0x01,
    FOOTER = 0x02,
    SCHEMA = 0x03,
    CHANNEL = 0x04,
    MESSAGE = 0x05,
    CHUNK = 0x06,
    MESSAGE_INDEX = 0x07,
    CHUNK_INDEX = 0x08,
    ATTACHMENT = 0x09,
    ATTACHMENT_INDEX = 0x0A,
    STATISTICS = 0x0B,
    METADATA = 0x0C,
    METADATA_INDEX = 0x0D,
    SUMMARY_OFFSET = 0x0E,
    DATA_END = 0x0F,
};

using StringMap = std::map<std::string, std::string>;

bool fitsPrefixedString(const std::string& text);
// Every key and value fits, and so does the map's own byte count.
bool fitsPrefixedMap(const StringMap& entries);

// Starts a record: writes its opcode and a length to be patched by endRecord.
std::size_t beginRecord(LittleEndianBuffer& out, Opcode opcode);
void endRecord(LittleEndianBuffer& out, std::size_t lengthPosition);

void appendHeader(LittleEndianBuffer& out, const std::string& profile, const std::string& library);
void appendSchema(LittleEndianBuffer& out, std::uint16_t id, const std::string& name,
                  const std::string& encoding, const std::string& data);
void appendChannel(LittleEndianBuffer& out, std::uint16_t id, std::uint16_t schemaId,
                   const std::string& topic, const std::string& messageEncoding,
                   const StringMap& metadata);

struct MessageFields {
    std::uint16_t channelId;
    std::uint32_t sequence;
    std::uint64_t logTimeNs;
    std::uint64_t publishTimeNs;
};
void appendMessage(LittleEndianBuffer& out, const MessageFields& fields, const std::uint8_t* data,
                   std::size_t size);

void appendMetadata(LittleEndianBuffer& out, const std::string& name, const StringMap& entries);

struct AttachmentFields {
    std::uint64_t logTimeNs;
    std::uint64_t createTimeNs;
    std::string name;
    std::string mediaType;
};
void appendAttachment(LittleEndianBuffer& out, const AttachmentFields& fields,
                      const std::uint8_t* data, std::size_t size);

void appendDataEnd(LittleEndianBuffer& out, std::uint32_t dataSectionCrc);

// One channel's messages in one chunk: (log time, offset of the Message
// record from the start of the chunk's records).
void appendMessageIndex(LittleEndianBuffer& out, std::uint16_t channelId,
                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries);

struct ChunkIndexFields {
    std::uint64_t messageStartNs = 0;
    std::uint64_t messageEndNs = 0;
    std::uint64_t chunkStartOffset = 0;  // of the Chunk record's opcode, from the file's start
    std::uint64_t chunkLength = 0;       // the whole Chunk record
    std::vector<std::pair<std::uint16_t, std::uint64_t>> messageIndexOffsets;  // by channel id
    std::uint64_t messageIndexLength = 0;  // all Message Index records after the chunk
    std::uint64_t recordsSize = 0;  // stored uncompressed: compressed size = uncompressed size
};
void appendChunkIndex(LittleEndianBuffer& out, const ChunkIndexFields& fields);

struct AttachmentIndexFields {
    std::uint64_t offset;  // of the Attachment record, from the file's start
    std::uint64_t length;  // of the whole record
    AttachmentFields attachment;
    std::uint64_t dataSize;
};
void appendAttachmentIndex(LittleEndianBuffer& out, const AttachmentIndexFields& fields);

void appendMetadataIndex(LittleEndianBuffer& out, std::uint64_t offset, std::uint64_t length,
                         const std::string& name);

struct StatisticsFields {
    std::uint64_t messageCount = 0;
    std::uint16_t schemaCount = 0;
    std::uint32_t channelCount = 0;
    std::uint32_t attachmentCount = 0;
    std::uint32_t metadataCount = 0;
    std::uint32_t chunkCount = 0;
    std::uint64_t messageStartNs = 0;  // 0 with no message, as with the end
    std::uint64_t messageEndNs = 0;
    std::map<std::uint16_t, std::uint64_t> channelMessageCounts;
};
void appendStatistics(LittleEndianBuffer& out, const StatisticsFields& fields);

void appendSummaryOffset(LittleEndianBuffer& out, Opcode groupOpcode, std::uint64_t groupStart,
                         std::uint64_t groupLength);

// The Footer up to its summary CRC, which covers these bytes too: the caller
// appends that CRC (u32) to finish the record.
void appendFooterBeforeCrc(LittleEndianBuffer& out, std::uint64_t summaryStart,
                           std::uint64_t summaryOffsetStart);

}  // namespace qrk::mcap
