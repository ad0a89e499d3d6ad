// SPDX-License-Identifier: Apache-2.0
// Recordings cut short at many points, as a killed writer or a power cut
// leaves them: the outside streaming reader reads every whole record before
// the cut, and the writer's own check finds at least what the writer had
// handed to the system (and so what it had synced) by then.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "McapFileCheck.h"
#include "McapReading.h"
#include "McapTestScans.h"
#include "ScratchFolder.h"

namespace qrk::test {
namespace {

// 2.5 s of scans: ten flushes and two syncs with the default policy.
constexpr int SCANS = 100;
constexpr int EVEN_CUTS = 60;

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The writer's progress after the last keepDurable that had handed over no
// more than `cut` bytes.
McapProgress lastProgressWithin(const std::vector<McapProgress>& progress, std::uint64_t cut) {
    McapProgress within;
    for (const McapProgress& p : progress) {
        if (p.bytesFlushed <= cut) {
            within = p;
        }
    }
    return within;
}

TEST(McapCut, EveryCutReadsBackToItsLastWholeRecord) {
    ScratchFolder folder{"mcap-cut"};
    std::string path = folder.path() + "/whole.mcap";
    std::vector<McapProgress> progress;
    {
        auto writer = McapWriter::create(path);
        ASSERT_TRUE(writer.ok()) << writer.detail();
        McapWriter& w = **writer;
        ASSERT_TRUE(w.writeMetadata("sensor.version", {{"PROD", "SIM-URG"}}).ok());
        ScanChannels channels = addScanChannels(w);
        std::vector<std::uint8_t> cdr;
        std::chrono::steady_clock::time_point now{};
        for (int i = 0; i < SCANS; ++i) {
            ASSERT_TRUE(writeScan(w, channels, i, cdr).ok());
            now += SCAN_INTERVAL;
            ASSERT_TRUE(w.keepDurable(now).ok());
            progress.push_back(w.progress());
        }
        ASSERT_TRUE(w.close().ok());
        EXPECT_GE(progress.back().messagesSynced, static_cast<std::uint64_t>(SCANS));
    }
    const std::string whole = contentsOf(path);

    std::set<std::uint64_t> cuts{0, 1, 7, 8, 9, 16};
    for (int k = 1; k <= EVEN_CUTS; ++k) {
        cuts.insert(whole.size() * k / EVEN_CUTS);
    }
    for (const McapProgress& p : progress) {
        for (std::uint64_t near : {p.bytesFlushed - 1, p.bytesFlushed, p.bytesFlushed + 1}) {
            cuts.insert(std::min<std::uint64_t>(near, whole.size()));
        }
    }
    cuts.insert(whole.size() - 1);

    std::vector<std::string> paths;
    for (std::uint64_t cut : cuts) {
        paths.push_back(folder.path() + "/cut-" + std::to_string(cut) + ".mcap");
        std::ofstream(paths.back(), std::ios::binary)
            .write(whole.data(), static_cast<std::streamsize>(cut));
    }
    McapReading reading = readMcap(paths, {true, false});
    ASSERT_TRUE(reading.ok) << reading.error;

    std::size_t index = 0;
    for (std::uint64_t cut : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(whole.size()));
        auto own = checkMcapFile(paths[index]);
        ASSERT_TRUE(own.ok()) << own.detail();
        McapProgress before = lastProgressWithin(progress, cut);
        EXPECT_LE(own->wholeBytes, cut);
        EXPECT_GE(own->wholeBytes, before.bytesFlushed);
        EXPECT_GE(own->wholeBytes, before.bytesSynced);
        EXPECT_GE(own->messages, before.messagesFlushed);
        EXPECT_GE(own->messages, before.messagesSynced);
        EXPECT_EQ(own->complete, cut == whole.size());

        const nlohmann::json& outside = reading.files[index];
        EXPECT_EQ(outside["complete"].get<bool>(), own->complete);
        EXPECT_EQ(outside["records"].value("Message", 0u), own->messages);
        EXPECT_EQ(outside["records"].value("Metadata", 0u), own->records >= 2 ? 1u : 0u);
        ++index;
    }
}

}  // namespace
}  // namespace qrk::test
