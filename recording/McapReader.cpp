// SPDX-License-Identifier: Apache-2.0
#include "McapReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ChunkCompression.h"
#include "FileReads.h"

namespace qrk {

namespace {

// Walks an MCAP file front to back, handing out one record at a time, and can also fetch a single
// record by its position. open checks the leading magic; next() then gives the following record of
// the loaded chunk or, with none loaded, reads a top-level record, runs it through the CRC and
// Footer checks and unpacks it if it is a chunk. A view from next() points into the reader's own
// buffers, so it must be used before the next such call. recordAt keeps a separate chunk and
// leaves that walk untouched.
constexpr std::size_t LENGTH_AT = 1;
constexpr std::size_t LENGTH_BYTES = 8;
// The Footer's content up to its CRC, which the summary's CRC covers.
constexpr std::size_t FOOTER_BEFORE_CRC_BYTES = 8 + 8;

std::uint64_t readLe(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

std::uint32_t crcOf(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

}  // namespace

McapResult<std::unique_ptr<McapReader>> McapReader::open(const std::string& path,
                                                         const McapReadLimits& limits) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failed(McapFailure::CannotOpen, path + ": " + std::strerror(errno));
    }
    // From here the reader owns fd, so the early returns below close it through the destructor.
    std::unique_ptr<McapReader> reader(new McapReader(fd, path, limits));
    std::uint8_t magic[sizeof mcap::MAGIC];
    McapResult<std::size_t> got = reader->readAt(0, magic, sizeof magic);
    if (!got.ok()) {
        return got.why();
    }
    if (*got < sizeof magic || !std::equal(magic, magic + sizeof magic, mcap::MAGIC)) {
        return failed(McapFailure::NotMcap,
                      path + ": not an MCAP file (no MCAP magic at its start)");
    }
    // Reading goes on after the magic, but the data section's CRC covers the magic too, so the
    // running sum starts with it.
    reader->wholeBytes_ = sizeof magic;
    reader->crc_ = crcOf(0, magic, sizeof magic);
    return reader;
}

McapReader::~McapReader() {
    ::close(fd_);
}

McapResult<std::size_t> McapReader::readAt(std::uint64_t offset, std::uint8_t* into,
                                           std::size_t size) {
    return readFullyAt(fd_, path_, offset, into, size);
}

BasicFailed<McapFailure> McapReader::corrupt(std::uint64_t offset, const std::string& what) const {
    return failed(McapFailure::Corrupt, what + " at offset " + std::to_string(offset));
}

// Answers true with the opcode and content filled in, false when the file ends before the record
// does, and a failure when reading fails or the record passes the limit. The cut is looked for
// first, so an oversized length in a truncated tail counts as a cut, not as TooLarge.
McapResult<bool> McapReader::readRecord(std::uint64_t offset, std::uint8_t& opcode,
                                        std::vector<std::uint8_t>& content) {
    std::uint8_t prefix[mcap::RECORD_PREFIX_BYTES];
    McapResult<std::size_t> got = readAt(offset, prefix, sizeof prefix);
    if (!got.ok()) {
        return got.why();
    }
    if (*got < sizeof prefix) {
        return false;
    }
    const std::uint64_t length = readLe(prefix + LENGTH_AT, LENGTH_BYTES);
    // A record longer than what the file holds is cut short: no room is
    // taken for what is not there.
    struct stat file {};
    if (::fstat(fd_, &file) != 0) {
        return failed(McapFailure::ReadFailed, path_ + ": " + std::strerror(errno));
    }
    const auto fileBytes = static_cast<std::uint64_t>(file.st_size);
    // Subtracting from fileBytes keeps a huge length from wrapping a sum round. In a 100-byte
    // file, a record at offset 80 has 100 - 80 - 9 = 11 bytes left for content, so length 11
    // passes and 12 is cut short.
    if (fileBytes < offset + sizeof prefix || length > fileBytes - offset - sizeof prefix) {
        return false;
    }
    if (length > limits_.recordBytes) {
        return failed(McapFailure::TooLarge,
                      "a record (opcode " + std::to_string(prefix[0]) + ") of " +
                          std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                          ", more than the " + std::to_string(limits_.recordBytes) +
                          " this reader takes");
    }
    opcode = prefix[0];
    content.resize(static_cast<std::size_t>(length));
    got = readAt(offset + sizeof prefix, content.data(), content.size());
    if (!got.ok()) {
        return got.why();
    }
    return *got == length;
}

// Points chunk.records at the uncompressed records: into content when they are stored plain, else
// into decompressed. Both vectors must stay unchanged as long as records is used.
McapResult<Done> McapReader::openChunk(LoadedChunk& chunk) const {
    const McapRecordView view{
        mcap::CHUNK, chunk.content.data(), chunk.content.size(), {chunk.offset}};
    McapResult<mcap::Chunk> fields = mcap::readChunk(view);
    if (!fields.ok()) {
        return fields.why();
    }
    // The declared size is checked before decompression, so that no more memory than the limit is
    // taken for the result.
    if (fields->uncompressedSize > limits_.recordBytes) {
        return failed(McapFailure::TooLarge,
                      "a chunk of " + std::to_string(fields->uncompressedSize) +
                          " bytes once decompressed at offset " + std::to_string(chunk.offset) +
                          ", more than the " + std::to_string(limits_.recordBytes) +
                          " this reader takes");
    }
    if (fields->compression.empty()) {
        if (fields->records.size != fields->uncompressedSize) {
            return corrupt(chunk.offset, "a chunk whose sizes do not match");
        }
        chunk.records = fields->records;
    } else {
        McapResult<Done> decompressed = mcap::decompressChunk(
            fields->compression, fields->records, fields->uncompressedSize, chunk.decompressed);
        if (!decompressed.ok()) {
            return corrupt(chunk.offset, decompressed.detail());
        }
        chunk.records = chunk.decompressed;
    }
    // A CRC of 0 means the writer did not compute one, so nothing is compared.
    if (fields->uncompressedCrc != 0 &&
        crcOf(0, chunk.records.data, chunk.records.size) != fields->uncompressedCrc) {
        return corrupt(chunk.offset, "a chunk whose CRC is wrong");
    }
    return Done{};
}

// An empty optional means the chunk is used up; it is released here and next() goes on to the top
// level. A chunk without records takes the same way at once, its cursor and size both 0.
McapResult<std::optional<McapRecordView>> McapReader::nextInChunk() {
    const ByteView records = chunk_->records;
    if (chunkCursor_ == records.size) {
        chunk_.reset();
        return std::optional<McapRecordView>();
    }
    const std::size_t left = records.size - chunkCursor_;
    const std::uint8_t* at = records.data + chunkCursor_;
    // The prefix test must come first: with fewer bytes left, the length would be read past the
    // buffer's end and the subtraction would wrap.
    if (left < mcap::RECORD_PREFIX_BYTES ||
        readLe(at + LENGTH_AT, LENGTH_BYTES) > left - mcap::RECORD_PREFIX_BYTES) {
        return remember(corrupt(chunk_->offset, "a record that runs past its chunk"));
    }
    McapRecordView view;
    view.opcode = at[0];
    view.size = static_cast<std::size_t>(readLe(at + LENGTH_AT, LENGTH_BYTES));
    view.content = at + mcap::RECORD_PREFIX_BYTES;
    view.position = {chunk_->offset, chunkCursor_};
    chunkCursor_ += mcap::RECORD_PREFIX_BYTES + view.size;
    return std::optional<McapRecordView>(view);
}

// Makes a failure final for the walk: next() answers every later call with it. recordAt does not
// go through here, so a failed lookup leaves the walk usable.
McapResult<std::optional<McapRecordView>> McapReader::remember(BasicFailed<McapFailure> failure) {
    failure_ = failure;
    return failure;
}

// Carries the running CRC and the section offsets from record to record, so it must see each
// top-level record once and in file order.
McapResult<Done> McapReader::checkTopLevel(std::uint64_t offset, std::uint8_t opcode) {
    const McapRecordView view{opcode, content_.data(), content_.size(), {offset}};
    // readRecord does not hand over the prefix, but the CRCs cover it, so it is rebuilt from the
    // opcode and content size.
    std::uint8_t prefix[mcap::RECORD_PREFIX_BYTES] = {opcode};
    for (std::size_t i = 0; i < LENGTH_BYTES; ++i) {
        prefix[LENGTH_AT + i] = static_cast<std::uint8_t>(content_.size() >> (8 * i));
    }
    if (!inSummary_ && opcode == mcap::DATA_END) {
        McapResult<mcap::DataEnd> end = mcap::readDataEnd(view);
        if (!end.ok()) {
            return end.why();
        }
        // This CRC covers what lies before DataEnd, so it is compared before DataEnd could enter
        // the sum; the summary then starts a new sum from 0.
        if (end->dataSectionCrc != 0 && end->dataSectionCrc != crc_) {
            return corrupt(offset, "a data section whose CRC is wrong (DataEnd)");
        }
        inSummary_ = true;
        summaryStart_ = offset + sizeof prefix + content_.size();
        crc_ = 0;
        return Done{};
    }
    crc_ = crcOf(crc_, prefix, sizeof prefix);
    if (opcode != mcap::FOOTER) {
        crc_ = crcOf(crc_, content_.data(), content_.size());
        if (inSummary_ && opcode == mcap::SUMMARY_OFFSET && !summaryOffsetStart_) {
            summaryOffsetStart_ = offset;
        }
        return Done{};
    }
    McapResult<mcap::Footer> footer = mcap::readFooter(view);
    if (!footer.ok()) {
        return footer.why();
    }
    crc_ = crcOf(crc_, content_.data(), std::min(content_.size(), FOOTER_BEFORE_CRC_BYTES));
    // Only a file with a DataEnd has a summary to point at.
    if (!inSummary_) {
        return Done{};
    }
    // Equal offsets mean the Footer follows DataEnd directly; there is then no summary, and the
    // Footer must give 0 as its start.
    const bool hasSummary = summaryStart_ < offset;
    if (footer->summaryStart != 0 && (!hasSummary || footer->summaryStart != summaryStart_)) {
        return corrupt(offset, "a Footer whose summary start is not the summary's");
    }
    if (footer->summaryOffsetStart != 0 &&
        footer->summaryOffsetStart != summaryOffsetStart_.value_or(0)) {
        return corrupt(offset, "a Footer whose summary offset start is not its Summary Offsets'");
    }
    if (footer->summaryCrc != 0 && footer->summaryCrc != crc_) {
        return corrupt(offset, "a summary whose CRC is wrong (Footer)");
    }
    return Done{};
}

McapResult<std::optional<McapRecordView>> McapReader::next() {
    if (failure_) {
        return *failure_;
    }
    while (true) {
        if (chunk_) {
            McapResult<std::optional<McapRecordView>> inner = nextInChunk();
            if (!inner.ok() || *inner) {
                return inner;
            }
        }
        if (ended_) {
            return std::optional<McapRecordView>();
        }
        // wholeBytes_ moves on only after the record is whole and passes checkTopLevel, so after a
        // cut it marks the end of the last whole record.
        const std::uint64_t offset = wholeBytes_;
        std::uint8_t opcode = 0;
        McapResult<bool> whole = readRecord(offset, opcode, content_);
        if (!whole.ok()) {
            return remember(whole.why());
        }
        if (!*whole) {
            ended_ = true;
            cutShort_ = true;
            return std::optional<McapRecordView>();
        }
        McapResult<Done> checked = checkTopLevel(offset, opcode);
        if (!checked.ok()) {
            return remember(checked.why());
        }
        wholeBytes_ += mcap::RECORD_PREFIX_BYTES + content_.size();
        if (opcode == mcap::CHUNK) {
            // The content moves into chunk_ before openChunk runs, so the pointers set there refer
            // to the vectors that next() goes on using. The Chunk itself is not returned; the loop
            // goes on to its first record.
            chunk_ = LoadedChunk{offset, std::move(content_), {}, {}};
            content_ = {};
            McapResult<Done> opened = openChunk(*chunk_);
            if (!opened.ok()) {
                chunk_.reset();
                return remember(opened.why());
            }
            chunkCursor_ = 0;
            continue;
        }
        if (opcode == mcap::FOOTER) {
            ended_ = true;
            // One byte more than the magic is asked for: getting exactly the magic's size means
            // the file ends there, while fewer or more bytes set cutShort_.
            std::uint8_t magic[sizeof mcap::MAGIC + 1];
            McapResult<std::size_t> got = readAt(wholeBytes_, magic, sizeof magic);
            if (!got.ok()) {
                return remember(got.why());
            }
            cutShort_ = *got != sizeof mcap::MAGIC ||
                        !std::equal(magic, magic + sizeof mcap::MAGIC, mcap::MAGIC);
        }
        return std::optional<McapRecordView>(
            McapRecordView{opcode, content_.data(), content_.size(), {offset}});
    }
}

// Copies the record's content into `into` and answers its opcode. position.inChunk must be the
// start of a record within the uncompressed records, as nextInChunk reports it. The last chunk
// opened stays in lookup_, so lookups grouped by chunk read and decompress it once.
McapResult<std::uint8_t> McapReader::recordAt(const McapPosition& position,
                                              std::vector<std::uint8_t>& into) {
    if (position.inChunk == McapPosition::NOT_IN_CHUNK) {
        std::uint8_t opcode = 0;
        McapResult<bool> whole = readRecord(position.recordOffset, opcode, into);
        if (!whole.ok()) {
            return whole.why();
        }
        if (!*whole) {
            return corrupt(position.recordOffset, "no whole record");
        }
        return opcode;
    }
    if (!lookup_ || lookup_->offset != position.recordOffset) {
        lookup_.reset();
        LoadedChunk chunk{position.recordOffset, {}, {}, {}};
        std::uint8_t opcode = 0;
        McapResult<bool> whole = readRecord(position.recordOffset, opcode, chunk.content);
        if (!whole.ok()) {
            return whole.why();
        }
        if (!*whole || opcode != mcap::CHUNK) {
            return corrupt(position.recordOffset, "no whole chunk");
        }
        McapResult<Done> opened = openChunk(chunk);
        if (!opened.ok()) {
            return opened.why();
        }
        // Moving a vector keeps its heap buffer in place, so the records view stays valid after
        // the move.
        lookup_ = std::move(chunk);
    }
    const ByteView records = lookup_->records;
    if (position.inChunk > records.size ||
        records.size - position.inChunk < mcap::RECORD_PREFIX_BYTES) {
        return corrupt(position.recordOffset, "no record in the chunk where one was named");
    }
    const std::uint8_t* at = records.data + position.inChunk;
    const std::uint64_t size = readLe(at + LENGTH_AT, LENGTH_BYTES);
    if (size > records.size - position.inChunk - mcap::RECORD_PREFIX_BYTES) {
        return corrupt(position.recordOffset, "a record that runs past its chunk");
    }
    into.assign(at + mcap::RECORD_PREFIX_BYTES, at + mcap::RECORD_PREFIX_BYTES + size);
    return at[0];
}

}  // namespace qrk
