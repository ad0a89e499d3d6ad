// SPDX-License-Identifier: Apache-2.0
#pragma once

// The fields of the MCAP records a reader of recordings needs, read from a
// record's content as McapReader hands it out. Pure: bytes in, fields out.
// A field that runs past its record fails with Corrupt, the detail naming
// the record and its offset; so does an attachment whose CRC is wrong.

#include <cstdint>
#include <string>

#include "McapFailure.h"
#include "McapReader.h"
#include "McapRecords.h"

namespace qrk::mcap {

struct HeaderRecord {
    std::string profile;
    std::string library;
};

struct SchemaRecord {
    std::uint16_t id = 0;
    std::string name;
    std::string encoding;
    std::string data;
};

struct ChannelRecord {
    std::uint16_t id = 0;
    std::uint16_t schemaId = 0;  // 0: no schema
    std::string topic;
    std::string messageEncoding;
    StringMap metadata;
};

// A Message; its data is borrowed from the record's content.
struct MessageRecord {
    std::uint16_t channelId = 0;
    std::uint32_t sequence = 0;
    std::uint64_t logTimeNs = 0;  // ns since the epoch, as every time here
    std::uint64_t publishTimeNs = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

struct AttachmentRecord {
    std::uint64_t logTimeNs = 0;
    std::uint64_t createTimeNs = 0;
    std::string name;
    std::string mediaType;
    std::string data;
};

struct MetadataRecord {
    std::string name;
    StringMap entries;
};

// Each for a record of its own opcode only.
McapResult<HeaderRecord> readHeader(const McapRecordView& record);
McapResult<SchemaRecord> readSchema(const McapRecordView& record);
McapResult<ChannelRecord> readChannel(const McapRecordView& record);
McapResult<MessageRecord> readMessage(const McapRecordView& record);
// Checks the attachment's CRC (0: none written).
McapResult<AttachmentRecord> readAttachment(const McapRecordView& record);
McapResult<MetadataRecord> readMetadata(const McapRecordView& record);

}  // namespace qrk::mcap
