// SPDX-License-Identifier: Apache-2.0
#pragma once

// The MCAP records, one struct each, in both directions: append() writes a
// record whole (opcode, content length, content) to a buffer, and read*()
// takes its fields from a record's content as McapReader hands it out. Pure,
// no I/O. Times are nanoseconds since the Unix epoch. Bytes (a message's
// data, an attachment's, a chunk's records) are borrowed: from the caller
// when writing, from the record's content when reading.
//
// A writer checks beforehand that every text fits its 32-bit length field
// (fitsPrefixedString). A read fails with Corrupt, naming the record and its
// offset, when a field runs past its record, and for an attachment whose
// CRC is wrong.

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LittleEndianBuffer.h"
#include "McapFailure.h"

namespace qrk {

// Bytes, borrowed for as long as what they come from lives.
struct ByteView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    ByteView() = default;
    ByteView(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}
    ByteView(const std::vector<std::uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
    ByteView(const std::string& text)
        : data(reinterpret_cast<const std::uint8_t*>(text.data())), size(text.size()) {}

    std::string text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// Where a record stands in a file, to read it again (McapReader::recordAt).
struct McapPosition {
    static constexpr std::uint64_t NOT_IN_CHUNK = std::numeric_limits<std::uint64_t>::max();

    // The record's opcode, or that of the Chunk that holds it, from the file's start.
    std::uint64_t recordOffset = 0;
    // The record's opcode from the start of its chunk's records; NOT_IN_CHUNK
    // for a record at the top level.
    std::uint64_t inChunk = NOT_IN_CHUNK;
};

// One record as read: its opcode and its content (what follows the opcode
// and the length), borrowed from the reader until its next call.
struct McapRecordView {
    std::uint8_t opcode = 0;
    const std::uint8_t* content = nullptr;
    std::size_t size = 0;
    McapPosition position;
};

namespace mcap {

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

struct Header {
    std::string profile;
    std::string library;
};

struct Schema {
    std::uint16_t id = 0;  // > 0
    std::string name;
    std::string encoding;
    std::string data;  // the definition, as `encoding` has it
};

struct Channel {
    std::uint16_t id = 0;
    std::uint16_t schemaId = 0;  // 0: no schema
    std::string topic;
    std::string messageEncoding;
    StringMap metadata;
};

struct Message {
    std::uint16_t channelId = 0;
    std::uint32_t sequence = 0;
    std::uint64_t logTimeNs = 0;
    std::uint64_t publishTimeNs = 0;
    ByteView data;
};

struct Attachment {
    std::uint64_t logTimeNs = 0;
    std::uint64_t createTimeNs = 0;
    std::string name;
    std::string mediaType;  // e.g. "text/plain"
    ByteView data;
};

struct Metadata {
    std::string name;
    StringMap entries;
};

struct Chunk {
    std::uint64_t messageStartNs = 0;
    std::uint64_t messageEndNs = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t uncompressedCrc = 0;  // 0: none
    std::string compression;            // "", "lz4" or "zstd"
    ByteView records;                   // as stored: compressed as `compression` says
};

struct DataEnd {
    std::uint32_t dataSectionCrc = 0;  // 0: none
};

// One channel's messages in one chunk: (log time, offset of the Message
// record from the start of the chunk's uncompressed records).
struct MessageIndex {
    std::uint16_t channelId = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
};

struct ChunkIndex {
    std::uint64_t messageStartNs = 0;
    std::uint64_t messageEndNs = 0;
    std::uint64_t chunkStartOffset = 0;  // of the Chunk record's opcode, from the file's start
    std::uint64_t chunkLength = 0;       // the whole Chunk record
    std::vector<std::pair<std::uint16_t, std::uint64_t>> messageIndexOffsets;  // by channel id
    std::uint64_t messageIndexLength = 0;  // all Message Index records after the chunk
    std::string compression;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

struct AttachmentIndex {
    std::uint64_t offset = 0;  // of the Attachment record, from the file's start
    std::uint64_t length = 0;  // of the whole record
    std::uint64_t logTimeNs = 0;
    std::uint64_t createTimeNs = 0;
    std::uint64_t dataSize = 0;
    std::string name;
    std::string mediaType;
};

struct MetadataIndex {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string name;
};

struct Statistics {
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

struct SummaryOffset {
    std::uint8_t groupOpcode = 0;
    std::uint64_t groupStart = 0;
    std::uint64_t groupLength = 0;
};

struct Footer {
    std::uint64_t summaryStart = 0;        // 0: no summary
    std::uint64_t summaryOffsetStart = 0;  // 0: no Summary Offset records
    std::uint32_t summaryCrc = 0;          // 0: none
};

bool fitsPrefixedString(const std::string& text);
// Every key and value fits, and so does the map's own byte count.
bool fitsPrefixedMap(const StringMap& entries);

// Starts a record: writes its opcode and a length to be patched by endRecord.
std::size_t beginRecord(LittleEndianBuffer& out, Opcode opcode);
void endRecord(LittleEndianBuffer& out, std::size_t lengthPosition);

void append(LittleEndianBuffer& out, const Header& header);
void append(LittleEndianBuffer& out, const Schema& schema);
void append(LittleEndianBuffer& out, const Channel& channel);
void append(LittleEndianBuffer& out, const Message& message);
// Computes the attachment's CRC.
void append(LittleEndianBuffer& out, const Attachment& attachment);
void append(LittleEndianBuffer& out, const Metadata& metadata);
void append(LittleEndianBuffer& out, const Chunk& chunk);
void append(LittleEndianBuffer& out, const DataEnd& end);
void append(LittleEndianBuffer& out, const MessageIndex& index);
void append(LittleEndianBuffer& out, const ChunkIndex& index);
void append(LittleEndianBuffer& out, const AttachmentIndex& index);
void append(LittleEndianBuffer& out, const MetadataIndex& index);
void append(LittleEndianBuffer& out, const Statistics& statistics);
void append(LittleEndianBuffer& out, const SummaryOffset& offset);
// The Footer up to its summary CRC, which covers these bytes too: the caller
// appends that CRC (u32) to finish the record.
void appendFooterBeforeCrc(LittleEndianBuffer& out, std::uint64_t summaryStart,
                           std::uint64_t summaryOffsetStart);

// Each for a record of its own opcode only.
McapResult<Header> readHeader(const McapRecordView& record);
McapResult<Schema> readSchema(const McapRecordView& record);
McapResult<Channel> readChannel(const McapRecordView& record);
McapResult<Message> readMessage(const McapRecordView& record);
// Checks the attachment's CRC (0: none written).
McapResult<Attachment> readAttachment(const McapRecordView& record);
McapResult<Metadata> readMetadata(const McapRecordView& record);
// The fields only: the records stay as stored (McapReader opens them).
McapResult<Chunk> readChunk(const McapRecordView& record);
McapResult<DataEnd> readDataEnd(const McapRecordView& record);
McapResult<SummaryOffset> readSummaryOffset(const McapRecordView& record);
McapResult<Footer> readFooter(const McapRecordView& record);

}  // namespace mcap
}  // namespace qrk
