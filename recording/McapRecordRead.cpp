// SPDX-License-Identifier: Apache-2.0
// Reading the MCAP records (McapRecords.h).
#include "McapRecords.h"

#include <zlib.h>

namespace qrk::mcap {

namespace {

// Reads a record's fields in order; the first one that runs past the record
// leaves the cursor failed, and every later read gives zeros and empties.
class FieldCursor {
  public:
    // Copies the view but not the bytes behind it, so the record's content must outlive the cursor
    // and whatever prefixed() or rest() lends out. at_ gets its start from record_ in its own
    // initialiser, which is why record_ has to stay declared before it.
    FieldCursor(const McapRecordView& record, const char* kind)
        : record_(record), kind_(kind), left_(record.size) {}

    // Little-endian whatever the host's byte order, and with no alignment needed: the bytes 2C 01
    // give 0x2C | 0x01 << 8 = 300. `width` may be at most 8, the size of the result.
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

    // Bytes after a length of `lengthWidth` bytes, borrowed.
    ByteView prefixed(std::size_t lengthWidth) {
        const std::uint64_t size = number(lengthWidth);
        // Checked as 64 bits against what is left before the cast below, so a huge claimed length
        // fails here and is not cut down to a small one. A length that was itself missing reads as
        // 0, and take() still refuses because the cursor is already broken.
        if (!take(size)) {
            return {};
        }
        ByteView bytes(at_, static_cast<std::size_t>(size));
        at_ += size;
        return bytes;
    }
    std::string text() { return prefixed(STRING_LENGTH_BYTES).text(); }

    // Reads a byte count and then key/value pairs until those bytes are used up. The map gets its
    // own budget in left_, so a string in it cannot reach into the field that follows. With 15
    // bytes left and a count of 11, outerLeft is 4, the pairs may use 11, and left_ ends at 4
    // again.
    StringMap map() {
        const std::uint64_t size = number(STRING_LENGTH_BYTES);
        if (!take(size)) {
            return {};
        }
        const std::size_t outerLeft = left_;  // what follows the map
        left_ = size;
        StringMap entries;
        // Each round uses at least the two 4-byte lengths or breaks the cursor, so the loop ends
        // on damaged input too.
        while (left_ > 0 && !broken_) {
            std::string key = text();
            std::string value = text();
            // A key that occurs twice keeps its last value.
            entries[key] = value;
        }
        // A pair that overran the map's count leaves nothing to read, even if the record itself
        // had bytes to spare.
        left_ = broken_ ? 0 : outerLeft;
        return entries;
    }

    // What is left of the record, borrowed.
    ByteView rest() {
        // An empty remainder is valid and gives an empty view; a broken cursor gives one too, so
        // the caller still has to ask broken().
        ByteView bytes(at_, broken_ ? 0 : left_);
        left_ = 0;
        return bytes;
    }
    // Bytes used so far, counted from the start of the content; meaningful only while the cursor
    // is not broken.
    std::size_t consumed() const { return record_.size - left_; }

    bool broken() const { return broken_; }
    // For a record inside a chunk, the offset named is that of the Chunk record which holds it.
    BasicFailed<McapFailure> failure() const {
        return failed(McapFailure::Corrupt, std::string(kind_) + " record at offset " +
                                                std::to_string(record_.position.recordOffset) +
                                                ": a field runs past the record");
    }

  private:
    static constexpr std::size_t STRING_LENGTH_BYTES = 4;

    // Claims bytes from the budget without moving at_: the caller advances at_ once it has used
    // them, and map() relies on this to read its pairs from where at_ stands.
    bool take(std::uint64_t size) {
        if (broken_ || size > left_) {
            broken_ = true;
            return false;
        }
        left_ -= size;
        return true;
    }

    McapRecordView record_;
    const char* kind_;
    const std::uint8_t* at_ = record_.content;
    std::size_t left_;
    bool broken_ = false;
};

constexpr std::size_t DATA_LENGTH_BYTES = 8;

}  // namespace

// The pattern of the readers here: take the fields in file order, then ask broken() once, since a
// failed read yields harmless zeros until then. Bytes left over after the last known field are
// ignored.
McapResult<Header> readHeader(const McapRecordView& record) {
    FieldCursor in(record, "Header");
    Header header;
    header.profile = in.text();
    header.library = in.text();
    if (in.broken()) {
        return in.failure();
    }
    return header;
}

McapResult<Schema> readSchema(const McapRecordView& record) {
    FieldCursor in(record, "Schema");
    Schema schema;
    schema.id = in.u16();
    schema.name = in.text();
    schema.encoding = in.text();
    // The definition is copied into a string of its own, so unlike a message's data it outlives
    // the record.
    schema.data = in.text();
    if (in.broken()) {
        return in.failure();
    }
    return schema;
}

McapResult<Channel> readChannel(const McapRecordView& record) {
    FieldCursor in(record, "Channel");
    Channel channel;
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

McapResult<Message> readMessage(const McapRecordView& record) {
    FieldCursor in(record, "Message");
    Message message;
    message.channelId = in.u16();
    message.sequence = in.u32();
    message.logTimeNs = in.u64();
    message.publishTimeNs = in.u64();
    // The data has no length field: it is whatever follows the 22 fixed bytes (2 + 4 + 8 + 8). A
    // content of 25 bytes carries 3 bytes of data, one of 22 carries none, and a shorter one
    // fails.
    message.data = in.rest();
    if (in.broken()) {
        return in.failure();
    }
    return message;
}

McapResult<Attachment> readAttachment(const McapRecordView& record) {
    FieldCursor in(record, "Attachment");
    Attachment attachment;
    attachment.logTimeNs = in.u64();
    attachment.createTimeNs = in.u64();
    attachment.name = in.text();
    attachment.mediaType = in.text();
    attachment.data = in.prefixed(DATA_LENGTH_BYTES);
    // Has to be taken before the CRC field is read, or the CRC would be counted in its own range.
    // With a 1-byte name, no media type and 3 data bytes this is 8 + 8 + 5 + 4 + 8 + 3 = 36.
    const std::size_t covered = in.consumed();
    const std::uint32_t expectedCrc = in.u32();
    // Comes before the CRC check, so a truncated record is reported as such and not as a wrong
    // CRC.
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

McapResult<Metadata> readMetadata(const McapRecordView& record) {
    FieldCursor in(record, "Metadata");
    Metadata metadata;
    metadata.name = in.text();
    metadata.entries = in.map();
    if (in.broken()) {
        return in.failure();
    }
    return metadata;
}

McapResult<Chunk> readChunk(const McapRecordView& record) {
    FieldCursor in(record, "Chunk");
    Chunk chunk;
    chunk.messageStartNs = in.u64();
    chunk.messageEndNs = in.u64();
    chunk.uncompressedSize = in.u64();
    chunk.uncompressedCrc = in.u32();
    chunk.compression = in.text();
    // Borrowed from the record's content, and its length is not compared with uncompressedSize
    // here, nor is the CRC checked.
    chunk.records = in.prefixed(DATA_LENGTH_BYTES);
    if (in.broken()) {
        return in.failure();
    }
    return chunk;
}

McapResult<DataEnd> readDataEnd(const McapRecordView& record) {
    FieldCursor in(record, "DataEnd");
    DataEnd end;
    end.dataSectionCrc = in.u32();
    if (in.broken()) {
        return in.failure();
    }
    return end;
}

McapResult<SummaryOffset> readSummaryOffset(const McapRecordView& record) {
    FieldCursor in(record, "Summary Offset");
    SummaryOffset offset;
    offset.groupOpcode = static_cast<std::uint8_t>(in.number(1));
    offset.groupStart = in.u64();
    offset.groupLength = in.u64();
    if (in.broken()) {
        return in.failure();
    }
    return offset;
}

McapResult<Footer> readFooter(const McapRecordView& record) {
    FieldCursor in(record, "Footer");
    Footer footer;
    footer.summaryStart = in.u64();
    footer.summaryOffsetStart = in.u64();
    footer.summaryCrc = in.u32();
    if (in.broken()) {
        return in.failure();
    }
    return footer;
}

}  // namespace qrk::mcap
