// SPDX-License-Identifier: Apache-2.0
// Write errors: reported as failures with the system's reason, the same
// failure for every later call, and nothing lost that was synced before.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileSizeLimit.h"
#include "McapFileCheck.h"
#include "McapReading.h"
#include "McapTestScans.h"
#include "MemorySink.h"
#include "ScratchFolder.h"

namespace qrk::test {
namespace {

// Feeds scans to a McapWriter until its storage gives out, then compares the reported failure with
// what the storage still holds. The storage is a MemorySink with a byte limit, a real file under a
// size limit, or a path whose folder does not exist. What was kept is read back by readMcap with
// truncation allowed, because a failed recording has no proper end. In this first test the sink
// takes no bytes, yet creation, channels and one scan succeed, since the writer holds them in
// memory until sync().
TEST(McapWriteError, FullStorageIsReportedByEveryCall) {
    auto sink = std::make_unique<MemorySink>("full");
    sink->fillsAfter(0);
    auto writer = McapWriter::create(std::move(sink));
    ASSERT_TRUE(writer.ok()) << writer.detail();  // nothing written yet: the header waits
    McapWriter& w = **writer;
    ScanChannels channels = addScanChannels(w);
    std::vector<std::uint8_t> cdr;
    ASSERT_TRUE(writeScan(w, channels, 0, cdr).ok());

    auto synced = w.sync();
    EXPECT_EQ(synced.failure(), McapFailure::DiskFull);
    EXPECT_EQ(synced.detail(), "full: No space left on device");
    for (const McapResult<Done>& later :
         {w.writeMessage(channels.raw, FIRST_SCAN_TIME, FIRST_SCAN_TIME, rawReply(1)),
          w.writeMetadata("late", {}), w.flush(), w.close()}) {
        EXPECT_EQ(later.failure(), McapFailure::DiskFull);
        EXPECT_EQ(later.detail(), synced.detail());
    }
    // This call comes after close() and still gets DiskFull, not Closed: the first failure
    // outranks the closed state.
    EXPECT_EQ(w.addChannel("/late", "x", 0).failure(), McapFailure::DiskFull);
    EXPECT_EQ(w.progress().messagesSynced, 0u);
}

// The disk fills in the middle of a recording: the writer says so, and the
// file keeps everything synced before, ending on a whole record.
TEST(McapWriteError, FileThatCannotGrowKeepsWhatWasSynced) {
    constexpr rlim_t LIMIT_BYTES = 300 * 1024;  // about 65 scans
    ScratchFolder folder{"mcap-write-error"};
    std::string path = folder.path() + "/limited.mcap";
    McapResult<Done> failure = Done{};
    McapProgress atFailure;
    {
        // The inner block destroys the writer first and the limit after it, both before the file
        // is checked.
        FileSizeLimit limit(LIMIT_BYTES);
        ASSERT_TRUE(limit.set());
        auto writer = McapWriter::create(path);
        ASSERT_TRUE(writer.ok()) << writer.detail();
        McapWriter& w = **writer;
        ScanChannels channels = addScanChannels(w);
        std::vector<std::uint8_t> cdr;
        std::chrono::steady_clock::time_point now{};
        // The loop stops at the first failure, from writeScan or from keepDurable. The bound of
        // 1000 ends it if the limit has no effect, and the WriteFailed check below then fails.
        for (int i = 0; i < 1000 && failure.ok(); ++i) {
            failure = writeScan(w, channels, i, cdr);
            now += SCAN_INTERVAL;
            if (failure.ok()) {
                failure = w.keepDurable(now);
            }
        }
        // Taken before close(), so that the counts are those at the moment of failure.
        atFailure = w.progress();
        EXPECT_EQ(w.close().failure(), failure.failure());
    }
    EXPECT_EQ(failure.failure(), McapFailure::WriteFailed);
    EXPECT_EQ(failure.detail(), path + ": File too large");
    EXPECT_GT(atFailure.messagesSynced, 0u);

    auto own = checkMcapFile(path);
    ASSERT_TRUE(own.ok()) << own.detail();
    EXPECT_FALSE(own->complete);
    EXPECT_EQ(own->wholeBytes, std::filesystem::file_size(path));
    // At least, not equal: whole records may have reached the file after the last sync.
    EXPECT_GE(own->wholeBytes, atFailure.bytesSynced);
    EXPECT_GE(own->messages, atFailure.messagesSynced);

    McapReading reading = readMcap({path}, {true, false});
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_EQ(reading.files[0]["records"]["Message"], own->messages);
    EXPECT_EQ(reading.files[0]["channels"].size(), 2u);
}

// The storage fills partway: the file keeps whole chunks, and the writer
// counts the messages those hold, not those it was given.
TEST(McapWriteError, CountsTheMessagesTheFileKeeps) {
    ScratchFolder folder{"mcap-write-error"};
    auto sink = std::make_unique<MemorySink>("filling");
    sink->fillsAfter(200 * 1024);
    // The reference is taken before the move. Moving the unique_ptr passes on ownership and leaves
    // the sink where it is, so storage stays valid as long as the writer keeps it.
    const MemorySink& storage = *sink;
    McapWriterOptions options;
    options.chunkBytesLimit = 16 * 1024;
    auto writer = McapWriter::create(std::move(sink), options);
    ASSERT_TRUE(writer.ok()) << writer.detail();
    McapWriter& w = **writer;
    ScanChannels channels = addScanChannels(w);
    std::vector<std::uint8_t> cdr;
    McapResult<Done> written = Done{};
    int given = 0;
    std::chrono::steady_clock::time_point now{};
    while (written.ok() && given < 1000) {
        // given also counts the scan whose write or flush failed, which is why the kept messages
        // must come out strictly below it.
        written = writeScan(w, channels, given++, cdr);
        now += SCAN_INTERVAL;
        if (written.ok()) {
            written = w.keepDurable(now);
        }
    }
    ASSERT_EQ(written.failure(), McapFailure::DiskFull);
    const std::string path = folder.path() + "/kept.mcap";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(storage.stored().data()),
               static_cast<std::streamsize>(storage.stored().size()));
    McapReading reading = readMcap({path}, {true, true});
    ASSERT_TRUE(reading.ok) << reading.error;
    std::uint64_t raw = 0;
    for (const nlohmann::json& message : reading.files[0]["messages"]) {
        raw += message["channel"] == channels.raw ? 1 : 0;
    }
    EXPECT_GT(raw, 0u);
    EXPECT_LT(raw, static_cast<std::uint64_t>(given));
    EXPECT_EQ(w.messagesInFile(channels.raw), raw);
}

TEST(McapWriteError, MissingFolderIsReportedAtCreate) {
    auto writer = McapWriter::create("/nonexistent-folder/scans.mcap");
    EXPECT_EQ(writer.failure(), McapFailure::CannotOpen);
    EXPECT_EQ(writer.detail(), "/nonexistent-folder/scans.mcap: No such file or directory");
}

}  // namespace
}  // namespace qrk::test
