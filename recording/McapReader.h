// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reads an MCAP file front to back, one record at a time, the records of
// each chunk in its place (the Chunk itself is not handed out), so that a
// caller meets Schemas, Channels, Messages, Attachments and Metadata in the
// order they were written; the summary's records follow the DataEnd. Chunks
// may be stored uncompressed, or compressed with lz4 or zstd.
//
// A file cut short (a killed writer, a power cut) is no error: next() hands
// out its whole records and then ends, and cutShort() tells. A whole record
// that is damaged fails with Corrupt: a chunk, attachment, data section or
// summary whose CRC is wrong, a chunk that does not decompress to its size,
// records that run past their chunk, a Footer that does not point at its
// summary. A record or a chunk's records larger than the limits fail with
// TooLarge before anything is allocated for them. After a failure next()
// answers with it again; what it handed out before stays good.
//
// Every call blocks while it reads. Memory: at most the limits, twice (the
// record handed out last and one chunk, and one more chunk for recordAt()),
// whatever a file's lengths claim. Not thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "McapFailure.h"
#include "McapRecords.h"

namespace qrk {

struct McapReadLimits {
    // The largest record read whole, and the largest a chunk's records may
    // be once decompressed: far more than any recorder's chunk or a sensor's
    // reply, far less than memory.
    std::uint64_t recordBytes = 64ULL << 20;
};

class McapReader {
  public:
    // Opens the file and checks its magic. Fails with CannotOpen, ReadFailed,
    // or NotMcap when it does not start with the MCAP magic (a file shorter
    // than the magic included).
    static McapResult<std::unique_ptr<McapReader>> open(const std::string& path,
                                                        const McapReadLimits& limits = {});
    ~McapReader();
    McapReader(const McapReader&) = delete;
    McapReader& operator=(const McapReader&) = delete;

    // The next record, or nothing after the last whole one: the Footer's
    // closing magic, or the place where the file was cut. Fails with
    // ReadFailed, Corrupt or TooLarge (details name the offset, never the path).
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
        std::vector<std::uint8_t> decompressed;
        ByteView records;  // in `content`, or `decompressed`
    };

    McapReader(int fd, std::string path, const McapReadLimits& limits)
        : fd_(fd), path_(std::move(path)), limits_(limits) {}

    // Reads up to `size` bytes at `offset`; fewer only at the end of the file.
    McapResult<std::size_t> readAt(std::uint64_t offset, std::uint8_t* into, std::size_t size);
    // The record at `offset`: nothing when the file ends inside it.
    McapResult<bool> readRecord(std::uint64_t offset, std::uint8_t& opcode,
                                std::vector<std::uint8_t>& content);
    McapResult<Done> openChunk(LoadedChunk& chunk) const;
    // The next record of the open chunk; nothing once its records are done.
    McapResult<std::optional<McapRecordView>> nextInChunk();
    // What the data section's and the summary's CRCs and the Footer say.
    McapResult<Done> checkTopLevel(std::uint64_t offset, std::uint8_t opcode);
    BasicFailed<McapFailure> corrupt(std::uint64_t offset, const std::string& what) const;
    McapResult<std::optional<McapRecordView>> remember(BasicFailed<McapFailure> failure);

    int fd_;
    std::string path_;
    McapReadLimits limits_;
    std::uint64_t wholeBytes_ = 0;
    bool ended_ = false;
    bool cutShort_ = false;
    std::optional<BasicFailed<McapFailure>> failure_;
    std::vector<std::uint8_t> content_;  // the top-level record handed out last
    std::optional<LoadedChunk> chunk_;   // the chunk whose records next() hands out
    std::size_t chunkCursor_ = 0;
    std::optional<LoadedChunk> lookup_;  // the chunk recordAt() read last

    // The CRC of the data section (from the magic on) while it runs, then of
    // the summary; where the summary and its Summary Offsets begin.
    std::uint32_t crc_ = 0;
    bool inSummary_ = false;
    std::uint64_t summaryStart_ = 0;
    std::optional<std::uint64_t> summaryOffsetStart_;
};

}  // namespace qrk
