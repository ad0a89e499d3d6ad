// SPDX-License-Identifier: Apache-2.0
#include "McapWriter.h"

#include <zlib.h>

#include <limits>

#include "DurableFile.h"

namespace qrk {

namespace {

// Writes an MCAP file from front to back through a byte sink. Messages gather in an open chunk,
// which closeChunk() puts into the file when it is full, when it is to be flushed, or before a
// schema, channel, metadata or attachment record, so that records keep the order of the calls.
// Index records and counts are collected along the way for the end of the file. Calls that write
// first ask refusal(), and track() makes a failure of the sink or of an index lasting. Durability
// goes in steps: flush() closes the chunk, sync() flushes first, and close() ends the file.
constexpr std::uint16_t MAX_ID = std::numeric_limits<std::uint16_t>::max();

std::uint64_t nanoseconds(WallTimeNs time) {
    return static_cast<std::uint64_t>(time.time_since_epoch().count());
}

// Does not pass through track(): a refused argument has changed nothing, and the writer stays
// usable.
McapResult<Done> badArgument(const std::string& what) {
    return failed(McapFailure::BadArgument, what);
}

}  // namespace

McapResult<std::unique_ptr<McapWriter>> McapWriter::create(const std::string& path,
                                                           const McapWriterOptions& options) {
    // Checked before the file is created, so names that are too long neither leave a new file
    // behind nor replace an old one. The other create() checks again because it can be called
    // directly with a sink.
    if (!mcap::fitsPrefixedString(options.profile) || !mcap::fitsPrefixedString(options.library)) {
        return failed(McapFailure::BadArgument, "profile or library name too long");
    }
    auto file = DurableFile::create(path, options.replaceExisting);
    if (!file.ok()) {
        return file.why();
    }
    return create(std::move(*file), options);
}

McapResult<std::unique_ptr<McapWriter>> McapWriter::create(std::unique_ptr<ByteSink> sink,
                                                           const McapWriterOptions& options) {
    if (!mcap::fitsPrefixedString(options.profile) || !mcap::fitsPrefixedString(options.library)) {
        return failed(McapFailure::BadArgument, "profile or library name too long");
    }
    std::unique_ptr<McapWriter> writer(new McapWriter(std::move(sink), options));
    // The magic and the Header share one buffer and go out in one call: `out` adds the record
    // behind the magic already in scratch_.
    writer->scratch_.assign(std::begin(mcap::MAGIC), std::end(mcap::MAGIC));
    LittleEndianBuffer out(writer->scratch_);
    mcap::append(out, mcap::Header{options.profile, options.library});
    auto started = writer->appendRecord(writer->scratch_);
    if (!started.ok()) {
        return started.why();
    }
    return writer;
}

// The index stores ask file_ for the scratch folder, not the parameter, which has been moved from
// by then. Members are initialised in the order of their declaration, so file_ has to stay
// declared before them.
McapWriter::McapWriter(std::unique_ptr<ByteSink> file, const McapWriterOptions& options)
    : file_(std::move(file)),
      options_(options),
      chunk_(options.compression),
      chunkIndexes_(file_->scratchFolder(), options.indexMemoryBytes),
      attachmentIndexes_(file_->scratchFolder(), options.indexMemoryBytes),
      metadataIndexes_(file_->scratchFolder(), options.indexMemoryBytes) {}

// Finishes a file its owner did not close, but the result is lost here: whoever needs to know that
// the file is complete calls close() and looks at its answer. After a failure nothing more is
// written.
McapWriter::~McapWriter() {
    if (!closed_ && !failure_) {
        (void)close();
    }
}

// Empty means go ahead. The failure is asked first, so a writer whose close() failed on the sink
// goes on reporting that cause instead of Closed.
std::optional<McapResult<Done>> McapWriter::refusal() const {
    if (failure_) {
        return McapResult<Done>(*failure_);
    }
    if (closed_) {
        return McapResult<Done>(failed(McapFailure::Closed));
    }
    return std::nullopt;
}

// Keeps the first failure, the one refusal() repeats from then on, and passes the result through
// unchanged so that it can wrap a call in a return statement.
McapResult<Done> McapWriter::track(McapResult<Done> result) {
    if (!result.ok() && !failure_) {
        failure_ = result.why();
    }
    return result;
}

McapResult<Done> McapWriter::append(const std::uint8_t* data, std::size_t size) {
    // Continues the running CRC, which equals one computed over all these bytes in a single pass;
    // so bytes must come through here once each and in file order.
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, size));
    return track(file_->append(data, size));
}

McapResult<std::uint16_t> McapWriter::addSchema(const std::string& name,
                                                const std::string& encoding,
                                                const std::string& data) {
    if (auto refused = refusal()) {
        return refused->why();
    }
    // Ids have 16 bits: after 65535 the increment below would wrap to 0, which means "no schema".
    if (schemaCount_ == MAX_ID) {
        return failed(McapFailure::BadArgument, "no schema id left");
    }
    if (!mcap::fitsPrefixedString(name) || !mcap::fitsPrefixedString(encoding) ||
        !mcap::fitsPrefixedString(data)) {
        return failed(McapFailure::BadArgument, "schema " + name.substr(0, 80) + " too long");
    }
    std::uint16_t id = ++schemaCount_;
    // schemaRecords_ holds all the schemas so far, and `start` marks the new one. An index is used
    // because the vector may move its bytes when it grows.
    std::size_t start = schemaRecords_.size();
    LittleEndianBuffer kept(schemaRecords_);
    mcap::append(kept, mcap::Schema{id, name, encoding, data});
    // Before the chunk's messages: a schema must come before any message of it.
    auto written = closeChunk();
    if (written.ok()) {
        // Writes the very bytes that were kept, so both copies of the record are identical.
        written = append(schemaRecords_.data() + start, schemaRecords_.size() - start);
    }
    if (!written.ok()) {
        return written.why();
    }
    statistics_.schemaCount = schemaCount_;
    return id;
}

McapResult<std::uint16_t> McapWriter::addChannel(const std::string& topic,
                                                 const std::string& messageEncoding,
                                                 std::uint16_t schemaId,
                                                 const mcap::StringMap& metadata) {
    if (auto refused = refusal()) {
        return refused->why();
    }
    if (sequenceByChannel_.size() == MAX_ID) {
        return failed(McapFailure::BadArgument, "no channel id left");
    }
    // Ids run from 1 to schemaCount_ without gaps, so one comparison is enough: with two schemas 1
    // and 2 pass, 3 is refused, and 0 passes as "no schema".
    if (schemaId > schemaCount_) {
        return failed(McapFailure::BadArgument,
                      "channel " + topic.substr(0, 80) + ": no schema " + std::to_string(schemaId));
    }
    if (!mcap::fitsPrefixedString(topic) || !mcap::fitsPrefixedString(messageEncoding) ||
        !mcap::fitsPrefixedMap(metadata)) {
        return failed(McapFailure::BadArgument, "channel " + topic.substr(0, 80) + " too long");
    }
    // One entry per channel, holding its next sequence number. The id is the size after the push,
    // so the first channel is 1 and channel `id` is found at index id - 1.
    sequenceByChannel_.push_back(0);
    auto id = static_cast<std::uint16_t>(sequenceByChannel_.size());
    std::size_t start = channelRecords_.size();
    LittleEndianBuffer kept(channelRecords_);
    mcap::append(kept, mcap::Channel{id, schemaId, topic, messageEncoding, metadata});
    auto written = closeChunk();
    if (written.ok()) {
        written = append(channelRecords_.data() + start, channelRecords_.size() - start);
    }
    if (!written.ok()) {
        return written.why();
    }
    statistics_.channelCount = id;
    // Gives a channel its place in the counts even if no message ever comes for it.
    statistics_.channelMessageCounts[id] = 0;
    return id;
}

McapResult<Done> McapWriter::writeMessage(std::uint16_t channelId, WallTimeNs logTime,
                                          WallTimeNs publishTime, ByteView data) {
    if (auto refused = refusal()) {
        return *refused;
    }
    if (channelId == 0 || channelId > sequenceByChannel_.size()) {
        return badArgument("no channel " + std::to_string(channelId));
    }
    // An empty chunk takes a message of any size, so one larger than the limit gets in without
    // closing a chunk that has nothing in it. With a limit of 1000 and 900 bytes held, 100 bytes
    // of data still fit, while 101 close the chunk first.
    if (!chunk_.empty() && chunk_.recordBytes() + data.size > options_.chunkBytesLimit) {
        auto closed = closeChunk();
        if (!closed.ok()) {
            return closed;
        }
    }
    std::uint64_t logNs = nanoseconds(logTime);
    // Each channel counts its own messages from 0, as the number is used before it is incremented.
    chunk_.addMessage(
        {channelId, sequenceByChannel_[channelId - 1]++, logNs, nanoseconds(publishTime), data});
    // The first message sets both ends, because the initial 0 would otherwise win every std::min.
    // Log times need not rise: 50, 40, 70 give the range 40 to 70.
    if (statistics_.messageCount == 0) {
        statistics_.messageStartNs = statistics_.messageEndNs = logNs;
    }
    statistics_.messageStartNs = std::min(statistics_.messageStartNs, logNs);
    statistics_.messageEndNs = std::max(statistics_.messageEndNs, logNs);
    ++statistics_.messageCount;
    ++statistics_.channelMessageCounts[channelId];
    // Belongs to the open chunk and leaves with it in closeChunk(), while messagesTaken also
    // counts messages that are not in the file yet.
    ++openChunkCounts_[channelId];
    ++progress_.messagesTaken;
    return Done{};
}

McapResult<Done> McapWriter::writeMetadata(const std::string& name,
                                           const mcap::StringMap& entries) {
    if (auto refused = refusal()) {
        return *refused;
    }
    if (!mcap::fitsPrefixedString(name) || !mcap::fitsPrefixedMap(entries)) {
        return badArgument("metadata " + name.substr(0, 80) + " too long");
    }
    auto closed = closeChunk();
    if (!closed.ok()) {
        return closed;
    }
    // Read after closeChunk(), which may have moved the end of the file; taken earlier, it would
    // point at the chunk.
    std::uint64_t offset = file_->appendedBytes();
    scratch_.clear();
    LittleEndianBuffer out(scratch_);
    mcap::append(out, mcap::Metadata{name, entries});
    std::uint64_t length = scratch_.size();
    auto written = appendRecord(scratch_);
    if (!written.ok()) {
        return written;
    }
    // The buffer is used again for the index record, through the same `out`; offset and length
    // were saved before because the index needs them.
    scratch_.clear();
    mcap::append(out, mcap::MetadataIndex{offset, length, name});
    ++statistics_.metadataCount;
    return track(metadataIndexes_.append(scratch_));
}

McapResult<Done> McapWriter::writeAttachment(const mcap::Attachment& attachment) {
    if (auto refused = refusal()) {
        return *refused;
    }
    if (!mcap::fitsPrefixedString(attachment.name) ||
        !mcap::fitsPrefixedString(attachment.mediaType)) {
        return badArgument("attachment " + attachment.name.substr(0, 80) + " too long");
    }
    auto closed = closeChunk();
    if (!closed.ok()) {
        return closed;
    }
    // The length stays 0 until the record has been encoded below; the offset is already right,
    // since the chunk before it is closed.
    mcap::AttachmentIndex index{file_->appendedBytes(), 0,
                                attachment.logTimeNs,   attachment.createTimeNs,
                                attachment.data.size,   attachment.name,
                                attachment.mediaType};
    scratch_.clear();
    LittleEndianBuffer out(scratch_);
    mcap::append(out, attachment);
    index.length = scratch_.size();
    auto written = appendRecord(scratch_);
    if (!written.ok()) {
        return written;
    }
    scratch_.clear();
    mcap::append(out, index);
    ++statistics_.attachmentCount;
    return track(attachmentIndexes_.append(scratch_));
}

// Does nothing on an empty chunk, so callers need not check, and a flush without new messages adds
// no chunk to the file.
McapResult<Done> McapWriter::closeChunk() {
    if (chunk_.empty()) {
        return Done{};
    }
    std::size_t messages = chunk_.messageCount();
    scratch_.clear();
    // The current end of the file is where this chunk will start, so nothing may be appended
    // between this call and the write below.
    mcap::ChunkIndex index = chunk_.finish(file_->appendedBytes(), scratch_);
    auto written = appendRecord(scratch_);
    if (!written.ok()) {
        return written;
    }
    messagesInFile_ += messages;
    // Pairs the file's end after this chunk with its counts per channel: once the flushed bytes
    // reach that end, the chunk's messages count as flushed.
    unflushedChunks_.emplace_back(file_->appendedBytes(), std::move(openChunkCounts_));
    // A map that was moved from is in an unspecified state, so it is cleared before the next chunk
    // counts into it.
    openChunkCounts_.clear();
    ++statistics_.chunkCount;
    scratch_.clear();
    LittleEndianBuffer out(scratch_);
    mcap::append(out, index);
    return track(chunkIndexes_.append(scratch_));
}

McapResult<Done> McapWriter::keepDurable(std::chrono::steady_clock::time_point now) {
    if (auto refused = refusal()) {
        return *refused;
    }
    // The first call starts both intervals, so time that passed before it does not count as
    // overdue.
    if (!paceStarted_) {
        paceStarted_ = true;
        lastFlush_ = lastSync_ = now;
    }
    // Asked before the flush, because a sync includes one and so restarts both intervals. With a
    // flush every 1 s and a sync every 5 s, seconds 1 to 4 flush and second 5 syncs.
    if (now - lastSync_ >= options_.syncInterval) {
        lastSync_ = lastFlush_ = now;
        return sync();
    }
    if (now - lastFlush_ >= options_.flushInterval) {
        lastFlush_ = now;
        return flush();
    }
    return Done{};
}

McapResult<Done> McapWriter::flush() {
    if (auto refused = refusal()) {
        return *refused;
    }
    auto closed = closeChunk();
    if (!closed.ok()) {
        return closed;
    }
    auto flushed = track(file_->flush());
    // Runs after a failed flush as well, since some chunks may have got through before it; the
    // progress figures below move only on success.
    countFlushedChunks();
    if (flushed.ok()) {
        progress_.messagesFlushed = messagesInFile_;
        progress_.bytesFlushed = file_->flushedBytes();
    }
    return flushed;
}

void McapWriter::countFlushedChunks() {
    // Chunks stand in file order, so the first one that ends beyond the flushed bytes stops the
    // loop. With ends at 100, 250 and 400 and 300 bytes flushed, two are counted and the third
    // waits.
    while (!unflushedChunks_.empty() && unflushedChunks_.front().first <= file_->flushedBytes()) {
        for (const auto& [channel, count] : unflushedChunks_.front().second) {
            flushedCounts_[channel] += count;
        }
        unflushedChunks_.pop_front();
    }
}

// Adds to the settled counts those of waiting chunks that are flushed by now, without moving them,
// as it is const. No chunk counts twice, because countFlushedChunks() removes what it settles. An
// unknown channel gives 0.
std::uint64_t McapWriter::messagesInFile(std::uint16_t channelId) const {
    std::uint64_t count = 0;
    if (auto found = flushedCounts_.find(channelId); found != flushedCounts_.end()) {
        count = found->second;
    }
    for (const auto& [end, counts] : unflushedChunks_) {
        auto found = counts.find(channelId);
        if (end <= file_->flushedBytes() && found != counts.end()) {
            count += found->second;
        }
    }
    return count;
}

McapResult<Done> McapWriter::sync() {
    auto flushed = flush();
    if (!flushed.ok()) {
        return flushed;
    }
    auto synced = track(file_->sync());
    if (synced.ok()) {
        // flush() has just closed the chunk, so messagesInFile_ covers every message taken so far.
        progress_.messagesSynced = messagesInFile_;
        progress_.bytesSynced = file_->syncedBytes();
    }
    return synced;
}

// Each step runs only if the one before it succeeded: the last chunk has to be in the file, and
// its index collected, before the summary is written.
McapResult<Done> McapWriter::close() {
    if (auto refused = refusal()) {
        return *refused;
    }
    auto summarised = closeChunk();
    if (summarised.ok()) {
        summarised = writeSummary();
    }
    if (summarised.ok()) {
        summarised = track(file_->close());
    }
    // Set on failure too: close() is not tried twice, neither by the caller nor by the destructor.
    closed_ = true;
    if (summarised.ok()) {
        progress_.messagesFlushed = progress_.messagesSynced = messagesInFile_;
        progress_.bytesFlushed = progress_.bytesSynced = file_->syncedBytes();
    }
    return summarised;
}

}  // namespace qrk
