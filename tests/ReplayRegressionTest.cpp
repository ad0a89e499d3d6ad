// SPDX-License-Identifier: Apache-2.0
// The replay fuzz target's findings, kept as regression inputs
// (fuzz/regressions/replay/): each goes through the same reading path and
// the same properties (fuzz/ReplayReading.h) in the normal suite, and what
// urg-sim --replay says of each is the one line the user sees.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "OutsideText.h"
#include "Recording.h"
#include "ReplayReading.h"

namespace qrk::test {
namespace {

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReplayRegression, EveryFindingHoldsTheTargetsProperties) {
    std::size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(REPLAY_REGRESSIONS_DIR)) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = bytesOf(entry.path());
        fuzz::readReplay(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    }
    EXPECT_GT(inputs, 0u);
}

// What the replay says of each, as urg-sim shows it: why, and where.
TEST(ReplayRegression, EachIsRefusedWithOneLineThatSaysWhyAndWhere) {
    const std::map<std::string, std::string> refusals = {
        {"claims-a-huge-record.mcap",
         "cut short after 8 bytes (a record there runs past the file's end), before its first "
         "whole scan"},
        {"huge-scan-interval.mcap",
         "damaged before its first whole scan (Channel /scan/scip at offset 240: its "
         "scan_interval_us is 9223372036854775807, where a sensor's is 100 to 60000000)"},
        {"gigabyte-attachment.mcap",
         "cut short after 39 bytes (a record there runs past the file's end), before its first "
         "whole scan"},
        {"reply-larger-than-a-sensors.mcap",
         "Attachment PP at offset 39 holds 70009 bytes, more than a sensor's reply (65536)"},
        {"chunk-compression-escapes.mcap",
         "damaged before its first whole scan (a chunk compressed with \"\\x1b[2J\\nurg-sim: "
         "forged\" (lz4, zstd and none are read) at offset 39)"},
    };
    for (const auto& [name, refusal] : refusals) {
        const std::string path = std::string(REPLAY_REGRESSIONS_DIR) + "/" + name;
        auto loaded = sim::Recording::load(path);
        EXPECT_EQ(programs::escapedText(loaded.detail()), path + ": " + refusal);
    }
    // Scans whose log times would sum past what nanoseconds hold: those
    // before play, and the warning says where the rest stop.
    const std::string path = std::string(REPLAY_REGRESSIONS_DIR) + "/log-times-past-int64.mcap";
    auto loaded = sim::Recording::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.detail();
    EXPECT_EQ((*loaded)->scanCount(), 1u);
    EXPECT_EQ((*loaded)->warning(),
              path +
                  ": damaged (scan 2 (Message at offset 398) comes more than 366 days after the "
                  "first, longer than a recording can be); playing the 1 scan before the "
                  "damage");
}

}  // namespace
}  // namespace qrk::test
