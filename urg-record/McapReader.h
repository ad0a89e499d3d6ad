// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reads an MCAP file front to back, one record at a time, the records of
// each chunk in its place (the Chunk itself is not handed out), so that a
// caller meets Schemas, Channels, Messages, Attachments and Metadata in the
// order they were written; the summary's records follow the DataEnd.
//
// A file cut short (a killed writer, a power cut) is no error: next() hands
// out its whole records and then ends, and cutShort() tells. A whole record
// that is damaged fails with Corrupt: a chunk or attachment whose CRC is
// wrong, records that run past their chunk, a length larger than any record
// could be, or a compressed chunk (only uncompressed chunks are read, as this
// project writes them). After a failure next() answers with it again; what it
// handed out before stays good.
//
// Every call blocks while it reads. Memory: the largest record (a chunk is
// held whole while its records are handed out), and one more chunk for
// recordAt(). Not thread-safe.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "McapFailure.h"

namespace qrk {

// Where a record stands in the file, to read it again with recordAt().
struct McapPosition {
    static constexpr std::uint64_t NOT_IN_CHUNK = std::numeric_limits<std::uint64_t>::max();

    // The record's opcode, or that of the Chunk that holds it, from the file's start.
    std::uint64_t recordOffset = 0;
    // The record's opcode from the start of its chunk's records; NOT_IN_CHUNK
    // for a record at the top level.
    std::uint64_t inChunk = NOT_IN_CHUNK;
};

// One record: its opcode and its content (what follows the opcode and the
// length). The content is borrowed from the reader until its next call.
struct McapRecordView {
    std::uint8_t opcode = 0;
    const std::uint8_t* content = nullptr;
    std::size_t size = 0;
    McapPosition position;
};

class McapReader {
  public:
    // Opens the file and checks its magic. Fails with CannotOpen, ReadFailed,
    // or NotMcap when it does not start with the MCAP magic (a file shorter
    // than the magic included).
    static McapResult<std::unique_ptr<McapReader>> open(const std::string& path);
    ~McapReader();
    McapReader(const McapReader&) = delete;
    McapReader& operator=(const McapReader&) = delete;

    // The next record, or nothing after the last whole one: the Footer's
    // closing magic, or the place where the file was cut. Fails with
    // ReadFailed or Corrupt (details name the offset, never the path).
    McapResult<std::optional<McapRecordView>> next();

    // Once next() has given nothing: the file does not end with a Footer and
    // the closing magic right after it.
    bool cutShort() const { return cutShort_; }

    // The magic and the whole top-level records read so far, in bytes from
    // the file's start: where a file cut short stops being whole.
    std::uint64_t wholeBytes() const { return wholeBytes_; }

    // The record at `position` (as next() gave it), its content copied into
    // `into`; returns its opcode. Fails with ReadFailed, or Corrupt when no
    // whole, undamaged record stands there.
    McapResult<std::uint8_t> recordAt(const McapPosition& position,
                                      std::vector<std::uint8_t>& into);

    const std::string& path() const { return path_; }

  private:
    // The records of one chunk, its CRC checked.
    struct LoadedChunk {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> content;  // the whole Chunk record's content
        std::size_t recordsStart = 0;       // where its records begin in `content`
    };

    McapReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    // Reads up to `size` bytes at `offset`; fewer only at the end of the file.
    McapResult<std::size_t> readAt(std::uint64_t offset, std::uint8_t* into, std::size_t size);
    // The record at `offset`: nothing when the file ends inside it.
    McapResult<bool> readRecord(std::uint64_t offset, std::uint8_t& opcode,
                                std::vector<std::uint8_t>& content);
    McapResult<Done> openChunk(LoadedChunk& chunk) const;
    // The next record of the open chunk; nothing once its records are done.
    McapResult<std::optional<McapRecordView>> nextInChunk();
    BasicFailed<McapFailure> corrupt(std::uint64_t offset, const std::string& what) const;
    McapResult<std::optional<McapRecordView>> remember(BasicFailed<McapFailure> failure);

    int fd_;
    std::string path_;
    std::uint64_t wholeBytes_ = 0;
    bool ended_ = false;
    bool cutShort_ = false;
    std::optional<BasicFailed<McapFailure>> failure_;
    std::vector<std::uint8_t> content_;  // the top-level record handed out last
    std::optional<LoadedChunk> chunk_;   // the chunk whose records next() hands out
    std::size_t chunkCursor_ = 0;
    std::optional<LoadedChunk> lookup_;  // the chunk recordAt() read last
};

}  // namespace qrk
