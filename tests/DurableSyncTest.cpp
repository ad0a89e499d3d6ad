// SPDX-License-Identifier: Apache-2.0
// That a durable file asks the disk, not only the system: fdatasync(2) is
// counted here, in a test program of its own that stands in for the C
// library's (and passes each call on to the kernel), so that a sync that
// only flushed would be seen.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "DurableFile.h"
#include "McapTestScans.h"
#include "ScratchFolder.h"

namespace {

std::atomic<int> fdatasyncCalls{0};

}  // namespace

extern "C" int fdatasync(int fd) {
    ++fdatasyncCalls;
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace qrk::test {
namespace {

TEST(DurableSync, SyncWaitsForTheDiskEachTime) {
    ScratchFolder folder{"durable-sync"};
    auto file = DurableFile::create(folder.path() + "/synced.bin", false);
    ASSERT_TRUE(file.ok()) << file.detail();
    const std::vector<std::uint8_t> piece(100, 0x55);
    ASSERT_TRUE((*file)->append(piece).ok());
    const int before = fdatasyncCalls;
    ASSERT_TRUE((*file)->flush().ok());
    EXPECT_EQ(fdatasyncCalls, before) << "a flush hands bytes to the system only";
    ASSERT_TRUE((*file)->sync().ok());
    EXPECT_EQ(fdatasyncCalls, before + 1);
    EXPECT_EQ((*file)->syncedBytes(), piece.size());
    ASSERT_TRUE((*file)->close().ok());
    EXPECT_EQ(fdatasyncCalls, before + 2);
}

// The writer's durability policy: once a sync interval has passed, the disk
// is asked, and what it holds is counted as synced only then.
TEST(DurableSync, WriterAsksTheDiskOncePerSyncInterval) {
    ScratchFolder folder{"durable-sync"};
    McapWriterOptions options;
    options.flushInterval = std::chrono::milliseconds(250);
    options.syncInterval = std::chrono::milliseconds(1000);
    auto writer = McapWriter::create(folder.path() + "/paced.mcap", options);
    ASSERT_TRUE(writer.ok()) << writer.detail();
    ScanChannels channels = addScanChannels(**writer);
    std::vector<std::uint8_t> cdr;
    const int before = fdatasyncCalls;
    std::chrono::steady_clock::time_point now{};
    for (int i = 0; i < 100; ++i) {  // 2.5 s at 40 scans/s
        ASSERT_TRUE(writeScan(**writer, channels, i, cdr).ok());
        ASSERT_TRUE((*writer)->keepDurable(now).ok());
        now += SCAN_INTERVAL;
    }
    EXPECT_EQ(fdatasyncCalls, before + 2);
    EXPECT_GT((*writer)->progress().messagesSynced, 0u);
    ASSERT_TRUE((*writer)->close().ok());
    EXPECT_EQ(fdatasyncCalls, before + 3);
}

}  // namespace
}  // namespace qrk::test
