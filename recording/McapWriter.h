// SPDX-License-Identifier: Apache-2.0
#pragma once

// Writes one MCAP file front to back to a sink (a durable file, or memory):
// the Header, then Schema and Channel records as they are added, Messages in
// small chunks (uncompressed, lz4 or zstd, each followed by its Message Index
// records), Metadata and Attachment records
// between chunks, and at close() the DataEnd with the data section's CRC and
// a summary (Schemas and Channels again, Statistics, Chunk, Attachment and
// Metadata Indexes, Summary Offsets, a Footer with the summary's CRC) that
// lets an indexed reader find everything. All numbers little-endian.
//
// Durability: messages wait in memory in the open chunk. keepDurable(now),
// which the caller calls after each write and at least every flush interval
// when idle, hands the chunk and everything before it to the system once per
// flush interval and waits for the disk (fdatasync) once per sync interval,
// by the caller's clock; the writer keeps none. A writer killed at any moment
// leaves a file whose every record up to the last one handed over reads
// back, and a power cut one that reads back to the last sync: within a sync
// interval of the end. A failed write leaves the file cut at a record's end.
//
// Memory: the open chunk (at most chunkBytesLimit plus one message), the
// Schema and Channel records, one count per channel, and up to
// indexMemoryBytes of each kind of summary index (chunks, attachments,
// metadata); past that an index waits in an unlinked temporary file beside
// the recording (in memory for a sink with no folder). So memory does not
// grow with the file's length.
//
// Every call blocks while it writes (see DurableFile.h). Not thread-safe.
// After a failure in writing, every call answers with that first failure.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteSink.h"
#include "ChunkCompression.h"
#include "IndexSpill.h"
#include "McapChunk.h"
#include "McapFailure.h"
#include "McapRecords.h"
#include "WallTime.h"

namespace qrk {

// The Header's library field unless the options name another.
inline constexpr char MCAP_LIBRARY_NAME[] = "tarvik urg_record_core";

struct McapWriterOptions {
    std::string profile = "ros2";
    std::string library = MCAP_LIBRARY_NAME;
    // false: a file already at the path is an error (AlreadyExists).
    bool replaceExisting = false;
    // How often keepDurable() hands the open chunk to the system, and how
    // often it waits for the disk.
    std::chrono::milliseconds flushInterval{250};
    std::chrono::milliseconds syncInterval{1000};
    // A chunk this large is closed before the next message, whatever the time.
    std::size_t chunkBytesLimit = 1024 * 1024;
    mcap::ChunkCompression compression = mcap::ChunkCompression::None;
    // Of each kind of summary index; past it the index goes to a temporary file.
    std::size_t indexMemoryBytes = 256 * 1024;
};

// How far the file has come; message counts are of whole chunks, so they may
// lag the bytes they are in but never run ahead of them.
struct McapProgress {
    std::uint64_t messagesTaken = 0;
    std::uint64_t messagesFlushed = 0;  // handed to the system
    std::uint64_t messagesSynced = 0;   // known to be on the disk
    std::uint64_t bytesFlushed = 0;
    std::uint64_t bytesSynced = 0;
};

class McapWriter {
  public:
    // Creates the file (a DurableFile) and writes the magic and the Header.
    static McapResult<std::unique_ptr<McapWriter>> create(const std::string& path,
                                                          const McapWriterOptions& options = {});
    // The same into `sink`, which the writer owns from now on.
    static McapResult<std::unique_ptr<McapWriter>> create(std::unique_ptr<ByteSink> sink,
                                                          const McapWriterOptions& options = {});
    // Calls close() if nothing else did; its answer is lost: call close().
    ~McapWriter();
    McapWriter(const McapWriter&) = delete;
    McapWriter& operator=(const McapWriter&) = delete;

    // Returns the new schema's id, from 1 up. `data` is the definition text
    // or bytes as `encoding` (e.g. "ros2msg") has it.
    McapResult<std::uint16_t> addSchema(const std::string& name, const std::string& encoding,
                                        const std::string& data);
    // Returns the new channel's id, from 1 up. `schemaId` 0: messages without
    // a schema (an encoding of their own).
    McapResult<std::uint16_t> addChannel(const std::string& topic,
                                         const std::string& messageEncoding, std::uint16_t schemaId,
                                         const mcap::StringMap& metadata = {});
    // Sequence numbers count each channel's messages from 0.
    McapResult<Done> writeMessage(std::uint16_t channelId, WallTimeNs logTime,
                                  WallTimeNs publishTime, ByteView data);
    McapResult<Done> writeMetadata(const std::string& name, const mcap::StringMap& entries);
    // The attachment's data is borrowed for the call.
    McapResult<Done> writeAttachment(const mcap::Attachment& attachment);

    // The durability policy, driven by the caller's monotonic clock: the
    // first call starts both intervals.
    McapResult<Done> keepDurable(std::chrono::steady_clock::time_point now);
    // Closes the open chunk and hands everything to the system now.
    McapResult<Done> flush();
    // flush(), then waits for the disk.
    McapResult<Done> sync();
    // Writes the DataEnd and the summary, syncs and closes the file. Later
    // calls fail with Closed.
    McapResult<Done> close();

    const McapProgress& progress() const { return progress_; }
    // Messages of `channelId` in the file as it stands: in chunks whose every
    // byte the sink has handed on (after a failure, what the file keeps).
    std::uint64_t messagesInFile(std::uint16_t channelId) const;
    // The file's length so far, the open chunk's messages counted as they
    // stand; and at most how much close() adds to it now (the open chunk's
    // records, the DataEnd and the summary), for a caller that keeps files
    // below a size.
    std::uint64_t bytesSoFar() const { return file_->appendedBytes() + chunk_.recordBytes(); }
    // The sink, for what it counts.
    const ByteSink& sink() const { return *file_; }
    std::uint64_t closingBytesAtMost() const;
    const std::string& path() const { return file_->path(); }

  private:
    McapWriter(std::unique_ptr<ByteSink> file, const McapWriterOptions& options);
    std::optional<McapResult<Done>> refusal() const;
    // Remembers a failure of the file, so that every later call gives it.
    McapResult<Done> track(McapResult<Done> result);
    // Hands bytes to the sink, counting them into the running CRC.
    McapResult<Done> append(const std::uint8_t* data, std::size_t size);
    McapResult<Done> appendRecord(const std::vector<std::uint8_t>& bytes) {
        return append(bytes.data(), bytes.size());
    }
    McapResult<Done> closeChunk();
    // Moves the counts of chunks the sink has handed on to flushedCounts_.
    void countFlushedChunks();
    McapResult<Done> writeSummary();

    std::unique_ptr<ByteSink> file_;
    // CRC-32 of the bytes since the file's start, then since the summary's.
    std::uint32_t crc_ = 0;
    McapWriterOptions options_;
    McapChunk chunk_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> schemaRecords_;
    std::vector<std::uint8_t> channelRecords_;
    std::uint16_t schemaCount_ = 0;
    std::vector<std::uint32_t> sequenceByChannel_;  // index: channel id - 1
    mcap::Statistics statistics_;
    IndexSpill chunkIndexes_;
    IndexSpill attachmentIndexes_;
    IndexSpill metadataIndexes_;
    std::uint64_t messagesInFile_ = 0;  // in chunks handed to the file
    // Each channel's messages in the open chunk, and in the chunks handed to
    // the sink but not yet on: where each ends, and its counts.
    std::map<std::uint16_t, std::uint64_t> openChunkCounts_;
    std::deque<std::pair<std::uint64_t, std::map<std::uint16_t, std::uint64_t>>> unflushedChunks_;
    std::map<std::uint16_t, std::uint64_t> flushedCounts_;
    bool paceStarted_ = false;
    std::chrono::steady_clock::time_point lastFlush_;
    std::chrono::steady_clock::time_point lastSync_;
    std::optional<BasicFailed<McapFailure>> failure_;
    bool closed_ = false;
    McapProgress progress_;
};

}  // namespace qrk
