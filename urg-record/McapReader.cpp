// SPDX-License-Identifier: Apache-2.0
#include "McapReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileReads.h"
#include "McapRecords.h"

namespace qrk {

namespace {

// Far larger than any record this project writes; a length past it is damage,
// not a reason to allocate.
constexpr std::uint64_t MAX_RECORD_BYTES = 1ULL << 30;
// A Chunk's content up to its compression string: start and end times,
// uncompressed size, uncompressed CRC.
constexpr std::size_t CHUNK_FIXED_BYTES = 8 + 8 + 8 + 4;
// Follows the two 8-byte times; the CRC comes after this 8-byte size, at 24.
constexpr std::size_t CHUNK_SIZE_AT = 16;
constexpr std::size_t CHUNK_CRC_AT = 24;
constexpr std::size_t STRING_LENGTH_BYTES = 4;
constexpr std::size_t RECORDS_LENGTH_BYTES = 8;
// The length comes after the one opcode byte, at the top level and inside a chunk alike.
constexpr std::size_t LENGTH_AT = 1;

// Puts the number together from its lowest byte up, so the result does not depend on the machine's
// byte order. Callers check beforehand that `width` bytes are there.
std::uint64_t readLe(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

std::uint32_t crcOf(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(0L, data, size));
}

}  // namespace

McapResult<std::unique_ptr<McapReader>> McapReader::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failed(McapFailure::CannotOpen, path + ": " + std::strerror(errno));
    }
    // The reader owns the descriptor from here on, so the early returns below close it through the
    // destructor. The constructor is private, which keeps std::make_unique from being used.
    std::unique_ptr<McapReader> reader(new McapReader(fd, path));
    std::uint8_t magic[sizeof mcap::MAGIC];
    McapResult<std::size_t> got = reader->readAt(0, magic, sizeof magic);
    if (!got.ok()) {
        return got.why();
    }
    if (*got < sizeof magic || !std::equal(magic, magic + sizeof magic, mcap::MAGIC)) {
        return failed(McapFailure::NotMcap,
                      path + ": not an MCAP file (no MCAP magic at its start)");
    }
    // next() takes its first record from this offset, right after the magic.
    reader->wholeBytes_ = sizeof magic;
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

// True means a whole record, false that the file ends inside it, and a failure that the read
// failed or the length is beyond belief. `opcode` and `content` are to be used only after true.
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
    const std::uint64_t length = readLe(prefix + LENGTH_AT, 8);
    // Comes before the comparison with the file's size, so an absurd length is reported as damage
    // and not taken for a file cut short.
    if (length > MAX_RECORD_BYTES) {
        return corrupt(offset, "a record of " + std::to_string(length) + " bytes");
    }
    // A record longer than what the file holds is cut short: no room is
    // taken for what is not there.
    struct stat file {};
    if (::fstat(fd_, &file) != 0) {
        return failed(McapFailure::ReadFailed, path_ + ": " + std::strerror(errno));
    }
    const auto fileBytes = static_cast<std::uint64_t>(file.st_size);
    // The first test keeps the subtraction in the second from wrapping. In a file of 100 bytes, a
    // record at 80 has 100 - 80 - 9 = 11 bytes for its content; a length of 12 counts as cut
    // short.
    if (fileBytes < offset + sizeof prefix || length > fileBytes - offset - sizeof prefix) {
        return false;
    }
    opcode = prefix[0];
    content.resize(length);
    got = readAt(offset + sizeof prefix, content.data(), content.size());
    if (!got.ok()) {
        return got.why();
    }
    // The file can shrink between fstat() and this read, so the count is compared once more.
    return *got == length;
}

// Checks a chunk's fields, sizes and CRC and sets recordsStart, which stays unset on failure.
// Without a compression name the records begin at 28 + 4 + 8 = 40.
McapResult<Done> McapReader::openChunk(LoadedChunk& chunk) const {
    const std::vector<std::uint8_t>& content = chunk.content;
    if (content.size() < CHUNK_FIXED_BYTES + STRING_LENGTH_BYTES) {
        return corrupt(chunk.offset, "a chunk too short for its fields");
    }
    std::size_t at = CHUNK_FIXED_BYTES;
    const std::uint64_t compressionBytes = readLe(&content[at], STRING_LENGTH_BYTES);
    at += STRING_LENGTH_BYTES;
    // Has to come before the name is copied out below, which would otherwise run past the content.
    if (compressionBytes > content.size() - at) {
        return corrupt(chunk.offset, "a chunk whose compression name runs past it");
    }
    if (compressionBytes != 0) {
        const std::string compression(content.begin() + static_cast<long>(at),
                                      content.begin() + static_cast<long>(at + compressionBytes));
        return corrupt(chunk.offset, "a chunk compressed with " + compression +
                                         " (only uncompressed chunks are read)");
    }
    if (content.size() - at < RECORDS_LENGTH_BYTES) {
        return corrupt(chunk.offset, "a chunk too short for its fields");
    }
    const std::uint64_t recordsBytes = readLe(&content[at], RECORDS_LENGTH_BYTES);
    at += RECORDS_LENGTH_BYTES;
    // The records must fill the rest of the content exactly, and as they are not compressed, the
    // uncompressed size must be that same number.
    if (recordsBytes != content.size() - at ||
        readLe(&content[CHUNK_SIZE_AT], 8) != content.size() - at) {
        return corrupt(chunk.offset, "a chunk whose sizes do not match");
    }
    const auto expectedCrc = static_cast<std::uint32_t>(readLe(&content[CHUNK_CRC_AT], 4));
    // A stored CRC of 0 means none was written.
    if (expectedCrc != 0 && crcOf(content.data() + at, content.size() - at) != expectedCrc) {
        return corrupt(chunk.offset, "a chunk whose CRC is wrong");
    }
    chunk.recordsStart = at;
    return Done{};
}

// Needs chunk_ to be loaded and chunkCursor_ to stand at a record's opcode or at the end. The view
// points into the chunk's content, so the chunk is dropped only on the call after its last record.
McapResult<std::optional<McapRecordView>> McapReader::nextInChunk() {
    const std::vector<std::uint8_t>& content = chunk_->content;
    if (chunkCursor_ == content.size()) {
        chunk_.reset();
        return std::optional<McapRecordView>();
    }
    const std::size_t left = content.size() - chunkCursor_;
    // Comparing with what is left avoids a sum that a damaged length could wrap. With 30 bytes
    // left, the record's content may be 21 at most.
    if (left < mcap::RECORD_PREFIX_BYTES ||
        readLe(&content[chunkCursor_ + LENGTH_AT], 8) > left - mcap::RECORD_PREFIX_BYTES) {
        return remember(corrupt(chunk_->offset, "a record that runs past its chunk"));
    }
    McapRecordView view;
    view.opcode = content[chunkCursor_];
    view.size = readLe(&content[chunkCursor_ + LENGTH_AT], 8);
    view.content = &content[chunkCursor_ + mcap::RECORD_PREFIX_BYTES];
    // Counted from the start of the records, not of the content. If the first record has 30
    // content bytes, the cursor goes from 40 to 79 and the second record's inChunk is 39;
    // recordAt() adds recordsStart back.
    view.position = {chunk_->offset, chunkCursor_ - chunk_->recordsStart};
    chunkCursor_ += mcap::RECORD_PREFIX_BYTES + view.size;
    return std::optional<McapRecordView>(view);
}

// Keeps the failure so that next() repeats it instead of reading on past the damage.
McapResult<std::optional<McapRecordView>> McapReader::remember(BasicFailed<McapFailure> failure) {
    failure_ = failure;
    return failure;
}

// Hands out the open chunk's records first, then goes on at the top level from wholeBytes_. A
// Chunk is loaded and the loop runs again, so one without records simply leads to the record after
// it.
McapResult<std::optional<McapRecordView>> McapReader::next() {
    if (failure_) {
        return *failure_;
    }
    while (true) {
        if (chunk_) {
            McapResult<std::optional<McapRecordView>> inner = nextInChunk();
            // Only a chunk that has run out falls through; nextInChunk() has dropped it by then.
            if (!inner.ok() || *inner) {
                return inner;
            }
        }
        if (ended_) {
            return std::optional<McapRecordView>();
        }
        const std::uint64_t offset = wholeBytes_;
        std::uint8_t opcode = 0;
        McapResult<bool> whole = readRecord(offset, opcode, content_);
        if (!whole.ok()) {
            return remember(whole.why());
        }
        // The cut record's bytes are not added to wholeBytes_, which stays at the end of the last
        // whole record.
        if (!*whole) {
            ended_ = true;
            cutShort_ = true;
            return std::optional<McapRecordView>();
        }
        // Moves past the record before its chunk is opened, as this counts records whole in
        // length, even if the chunk then proves damaged.
        wholeBytes_ += mcap::RECORD_PREFIX_BYTES + content_.size();
        if (opcode == mcap::CHUNK) {
            // Moves the buffer instead of copying it, so the chunk is held only once; content_ is
            // then set to a known empty state.
            chunk_ = LoadedChunk{offset, std::move(content_), 0};
            content_ = {};
            McapResult<Done> opened = openChunk(*chunk_);
            if (!opened.ok()) {
                chunk_.reset();
                return remember(opened.why());
            }
            chunkCursor_ = chunk_->recordsStart;
            continue;
        }
        if (opcode == mcap::FOOTER) {
            ended_ = true;
            // Has room for one byte more than the magic: a read of exactly the magic's size shows
            // that nothing follows it.
            std::uint8_t magic[sizeof mcap::MAGIC + 1];
            McapResult<std::size_t> got = readAt(wholeBytes_, magic, sizeof magic);
            if (!got.ok()) {
                return remember(got.why());
            }
            cutShort_ = *got != sizeof mcap::MAGIC ||
                        !std::equal(magic, magic + sizeof mcap::MAGIC, mcap::MAGIC);
        }
        // The Footer is itself handed out; as ended_ is set by then, the call after it gives
        // nothing.
        return std::optional<McapRecordView>(
            McapRecordView{opcode, content_.data(), content_.size(), {offset}});
    }
}

// Reads apart from next(): it uses lookup_ and the caller's buffer, so the sequence goes on where
// it was, and a failure here is not remembered.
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
    // The chunk read last is kept, so looking up several records of one chunk reads and checks it
    // once.
    if (!lookup_ || lookup_->offset != position.recordOffset) {
        // Frees the old chunk before the new one is read, so two lookup chunks are not held at
        // once; after a failure lookup_ stays empty.
        lookup_.reset();
        LoadedChunk chunk{position.recordOffset, {}, 0};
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
        // Stored only once openChunk() has passed it, so the code below can rely on recordsStart.
        lookup_ = std::move(chunk);
    }
    const std::vector<std::uint8_t>& content = lookup_->content;
    const std::size_t recordsBytes = content.size() - lookup_->recordsStart;
    // The first test keeps the subtraction in the second from wrapping. With 50 bytes of records,
    // position 45 leaves 5, too few for a 9-byte prefix.
    if (position.inChunk > recordsBytes ||
        recordsBytes - position.inChunk < mcap::RECORD_PREFIX_BYTES) {
        return corrupt(position.recordOffset, "no record in the chunk where one was named");
    }
    const std::size_t at = lookup_->recordsStart + position.inChunk;
    const std::uint64_t size = readLe(&content[at + LENGTH_AT], 8);
    if (size > recordsBytes - position.inChunk - mcap::RECORD_PREFIX_BYTES) {
        return corrupt(position.recordOffset, "a record that runs past its chunk");
    }
    const auto first = content.begin() + static_cast<long>(at + mcap::RECORD_PREFIX_BYTES);
    // Copies the content, so the caller's bytes outlive lookup_ being replaced by a later call.
    into.assign(first, first + static_cast<long>(size));
    return content[at];
}

}  // namespace qrk
