// SPDX-License-Identifier: Apache-2.0
#include "McapContent.h"

#include <zlib.h>

namespace qrk::mcap {

namespace {

// Reads a record's fields in order; the first one that runs past the record
// leaves the cursor failed, and every later read gives zeros and empties.
class FieldCursor {
  public:
    // Keeps a reference to the record and a pointer into its content, so the record must outlive
    // the cursor. The readers below take their fields in the order they are stored and ask
    // broken() once at the end, since a failed read cannot be followed by a good one.
    FieldCursor(const McapRecordView& record, const char* kind)
        : record_(record), kind_(kind), left_(record.size) {}

    // Little-endian, for widths up to 8: the bytes 0x34 0x12 give 0x1234. Nothing is read unless
    // the whole width is there.
    std::uint64_t number(std::size_t width) {
        if (!take(width)) {
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= static_cast<std::uint64_t>(at_[i]) << (8 * i);
        }
        at_ += width;
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }

    // Bytes after a length of `lengthWidth` bytes.
    std::string prefixed(std::size_t lengthWidth) {
        const std::uint64_t size = number(lengthWidth);
        // When the length itself could not be read, size is 0, but take still refuses, as the
        // cursor is already broken.
        if (!take(size)) {
            return {};
        }
        // A copy that may hold zero bytes, and that stays valid after the record is gone.
        std::string text(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        return text;
    }
    std::string text() { return prefixed(STRING_LENGTH_BYTES); }

    // The length counts the map's bytes, not its entries. While the entries are read, left_ covers
    // the map alone, so an entry that runs past the map breaks the cursor even if the record goes
    // on. With 30 bytes left and a map of 12, 18 are set aside and given back afterwards.
    StringMap map() {
        const std::uint64_t size = number(STRING_LENGTH_BYTES);
        if (!take(size)) {
            return {};
        }
        const std::size_t outerLeft = left_;  // what follows the map
        left_ = size;
        StringMap entries;
        while (left_ > 0 && !broken_) {
            std::string key = text();
            std::string value = text();
            // Of two entries with the same key, the later one stays.
            entries[key] = value;
        }
        left_ = broken_ ? 0 : outerLeft;
        return entries;
    }

    // What is left of the record, borrowed.
    const std::uint8_t* rest(std::size_t& size) {
        // Does not move the cursor, so this has to be the last read of a record.
        size = broken_ ? 0 : left_;
        return at_;
    }
    std::size_t consumed() const { return record_.size - left_; }

    bool broken() const { return broken_; }
    BasicFailed<McapFailure> failure() const {
        return failed(McapFailure::Corrupt, std::string(kind_) + " record at offset " +
                                                std::to_string(record_.position.recordOffset) +
                                                ": a field runs past the record");
    }

  private:
    static constexpr std::size_t STRING_LENGTH_BYTES = 4;

    bool take(std::uint64_t size) {
        // The size is compared with what is left, never added to a position, so even a huge 64-bit
        // length cannot overflow. Once broken, a size of 0 is refused too.
        if (broken_ || size > left_) {
            broken_ = true;
            return false;
        }
        left_ -= size;
        return true;
    }

    const McapRecordView& record_;
    const char* kind_;
    // Initialised from record_, which therefore has to be declared before it.
    const std::uint8_t* at_ = record_.content;
    std::size_t left_;
    bool broken_ = false;
};

constexpr std::size_t DATA_LENGTH_BYTES = 8;

}  // namespace

McapResult<HeaderRecord> readHeader(const McapRecordView& record) {
    FieldCursor in(record, "Header");
    HeaderRecord header;
    header.profile = in.text();
    header.library = in.text();
    if (in.broken()) {
        return in.failure();
    }
    return header;
}

McapResult<SchemaRecord> readSchema(const McapRecordView& record) {
    FieldCursor in(record, "Schema");
    SchemaRecord schema;
    schema.id = in.u16();
    schema.name = in.text();
    schema.encoding = in.text();
    // The schema's data has the same four-byte length as a string, so text() serves for it
    // whatever bytes it holds.
    schema.data = in.text();
    if (in.broken()) {
        return in.failure();
    }
    return schema;
}

McapResult<ChannelRecord> readChannel(const McapRecordView& record) {
    FieldCursor in(record, "Channel");
    ChannelRecord channel;
    channel.id = in.u16();
    channel.schemaId = in.u16();
    channel.topic = in.text();
    channel.messageEncoding = in.text();
    channel.metadata = in.map();
    if (in.broken()) {
        return in.failure();
    }
    return channel;
}

McapResult<MessageRecord> readMessage(const McapRecordView& record) {
    FieldCursor in(record, "Message");
    MessageRecord message;
    message.channelId = in.u16();
    message.sequence = in.u32();
    message.logTimeNs = in.u64();
    message.publishTimeNs = in.u64();
    // The data points into the record instead of being copied: it is valid only as long as the
    // record's content.
    message.data = in.rest(message.size);
    if (in.broken()) {
        return in.failure();
    }
    return message;
}

McapResult<AttachmentRecord> readAttachment(const McapRecordView& record) {
    FieldCursor in(record, "Attachment");
    AttachmentRecord attachment;
    attachment.logTimeNs = in.u64();
    attachment.createTimeNs = in.u64();
    attachment.name = in.text();
    attachment.mediaType = in.text();
    attachment.data = in.prefixed(DATA_LENGTH_BYTES);
    // Taken before the CRC is read, so that its own four bytes stay outside the sum. For a record
    // of 100 bytes that ends with the CRC, this is 96.
    const std::size_t covered = in.consumed();
    // A stored 0 means that no CRC was written, and the comparison is skipped.
    const std::uint32_t expectedCrc = in.u32();
    if (in.broken()) {
        return in.failure();
    }
    // The CRC covers every field before it.
    if (expectedCrc != 0 &&
        static_cast<std::uint32_t>(crc32_z(0L, record.content, covered)) != expectedCrc) {
        return failed(McapFailure::Corrupt, "Attachment \"" + attachment.name + "\" at offset " +
                                                std::to_string(record.position.recordOffset) +
                                                ": its CRC is wrong");
    }
    return attachment;
}

McapResult<MetadataRecord> readMetadata(const McapRecordView& record) {
    FieldCursor in(record, "Metadata");
    MetadataRecord metadata;
    metadata.name = in.text();
    // The same map layout as a channel's metadata, with the same rule for repeated keys.
    metadata.entries = in.map();
    if (in.broken()) {
        return in.failure();
    }
    return metadata;
}

}  // namespace qrk::mcap
