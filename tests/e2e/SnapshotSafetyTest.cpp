// SPDX-License-Identifier: Apache-2.0
// Snapshot files never cost earlier data: taken names are skipped (files and
// symlinks alike), a folder where nothing can be created or a full disk is
// reported on standard error, and the viewer goes on drawing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "CaseName.h"
#include "FixtureConstants.h"
#include "SceneChecks.h"
#include "SnapshotFiles.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

using qrk::test::operator<<;

namespace fs = std::filesystem;

using qrk::test::UNIT_METRE_LINES;
// One page of tmpfs: what the full disk leaves for the snapshot.
constexpr long FREE_BYTES_ON_FULL_DISK = 4096;
// 16 pages of 4096 bytes: small enough to fill quickly, yet it must hold one complete full-scan
// snapshot and still have a page to spare.
constexpr char SMALL_TMPFS[] = "size=64k";
constexpr int LAST_THREE_DIGIT_NUMBER = 999;

// Pads to at least three digits and grows beyond them: 7 gives data-007.txt, 1000 gives
// data-1000.txt.
std::string numberedName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "data-%03d.txt", number);
    return name;
}

// Occupies the first three names in three ways, a file, a link to a file and a link to nothing, so
// that two snapshots must land on 004 and 005.
TEST(SnapshotNames, TakenNamesAreSkippedAndLeftAsTheyWere) {
    ViewerOptions options(qrk::test::UNIT_METRE_FIXTURE);
    // Declared before the session, so it is destroyed after it and the viewer's working directory
    // lasts as long as the viewer.
    ScratchFolder folder;
    options.workingDirectory = folder.path();
    const std::string outside = folder.path() + "/outside.txt";
    ASSERT_TRUE(writeFile(folder.path() + "/data-001.txt", "an earlier run\n"));
    ASSERT_TRUE(writeFile(outside, "not the viewer's\n"));
    fs::create_symlink(outside, folder.path() + "/data-002.txt");
    // A check that follows links would take this name for free, and a plain open for writing would
    // then create "nowhere".
    fs::create_symlink(folder.path() + "/nowhere", folder.path() + "/data-003.txt");
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");

    ASSERT_TRUE(takeSnapshot(session));
    ASSERT_TRUE(takeSnapshot(session));
    EXPECT_EQ(session.viewer().stderrText(), "");
    EXPECT_EQ(readFile(folder.path() + "/data-004.txt"), UNIT_METRE_LINES);
    EXPECT_EQ(readFile(folder.path() + "/data-005.txt"), UNIT_METRE_LINES);
    EXPECT_EQ(readFile(folder.path() + "/data-001.txt"), "an earlier run\n");
    EXPECT_EQ(readFile(outside), "not the viewer's\n");
    // Reads the link itself: an unchanged target shows that the link was not replaced by a file.
    EXPECT_EQ(fs::read_symlink(folder.path() + "/data-002.txt"), outside);
    EXPECT_FALSE(fs::exists(folder.path() + "/nowhere")) << "a dangling symlink was followed";
}

// data-001.txt to data-999.txt exist, so the first snapshot of the run is
// the thousandth name tried.
TEST(SnapshotNames, AfterData999ComesData1000) {
    ViewerOptions options(qrk::test::UNIT_METRE_FIXTURE);
    ScratchFolder folder;
    options.workingDirectory = folder.path();
    for (int number = 1; number <= LAST_THREE_DIGIT_NUMBER; ++number) {
        // Each file holds its own name, so the loop after the snapshot can tell if one of them was
        // overwritten.
        ASSERT_TRUE(writeFile(folder.path() + "/" + numberedName(number), numberedName(number)));
    }
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");

    ASSERT_TRUE(takeSnapshot(session));
    EXPECT_EQ(session.viewer().stderrText(), "");
    EXPECT_EQ(readFile(folder.path() + "/data-1000.txt"), UNIT_METRE_LINES);
    for (int number = 1; number <= LAST_THREE_DIGIT_NUMBER; ++number) {
        // ASSERT ends the test at the first damaged file instead of listing up to 999 of them.
        ASSERT_EQ(readFile(folder.path() + "/" + numberedName(number)), numberedName(number));
    }
    EXPECT_EQ(snapshotFiles(folder.path()).size(), LAST_THREE_DIGIT_NUMBER + 1u);
}

// Preparation is split in two because some folders can be spoilt only after the viewer has started
// in them. The caller owns `mount`, so a mount made by `prepare` stays in place after that call
// returns.
struct UncreatableCase {
    const char* name;
    // Prepares `folder` before the viewer starts in it; an empty text means
    // ready, "skip: ..." that this machine cannot do it.
    std::function<std::string(const std::string& folder, std::unique_ptr<TmpfsMount>& mount)>
        prepare;
    // Runs once the viewer is up.
    std::function<void(const std::string& folder)> afterStart;
};

const UncreatableCase UNCREATABLE_CASES[] = {
    {"RemovedWorkingDirectory",
     [](const std::string& folder, std::unique_ptr<TmpfsMount>&) {
         // Creates the folder for the viewer to start in; afterStart removes it while it is the
         // viewer's working directory.
         return fs::create_directory(folder) ? "" : "cannot create " + folder;
     },
     [](const std::string& folder) { fs::remove(folder); }},
    {"ReadOnlyMount",
     [](const std::string& folder, std::unique_ptr<TmpfsMount>& mount) {
         mount = std::make_unique<TmpfsMount>(folder, SMALL_TMPFS, TmpfsMount::ReadOnly);
         return mount->mounted() ? "" : "skip: " + mount->error();
     },
     [](const std::string&) {}},
};

class UncreatableFolder : public testing::TestWithParam<UncreatableCase> {};

TEST_P(UncreatableFolder, ReportsEachFailedOpenAndDrawsOn) {
    ScratchFolder scratch;
    const std::string folder = scratch.path() + "/snapshots";
    // The order of declaration matters: the session declared below goes first, then the mount, and
    // last the scratch folder that holds the mount point.
    std::unique_ptr<TmpfsMount> mount;
    const std::string prepared = GetParam().prepare(folder, mount);
    // A machine without the right to mount skips the case; other preparation errors fail it at the
    // assertion below.
    if (prepared.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << prepared;
    }
    ASSERT_EQ(prepared, "");
    ViewerOptions options(qrk::test::UNIT_METRE_FIXTURE);
    options.workingDirectory = folder;
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");
    GetParam().afterStart(folder);

    ASSERT_TRUE(takeSnapshot(session));
    ASSERT_TRUE(takeSnapshot(session));
    // The second message names 002, so a failed open uses up its number, and each request is
    // reported once although frames go on.
    EXPECT_EQ(session.viewer().stderrText(),
              "Error opening data-001.txt for writing\n"
              "Error opening data-002.txt for writing\n");
    EXPECT_EQ(checkPoints(session.screenshotAfterFrames(), UNIT_METRE_POINTS), "");
    // For the removed directory the listing cannot be opened, which also gives an empty list.
    EXPECT_TRUE(snapshotFiles(folder).empty());
    ASSERT_TRUE(session.pressKeys({"Escape"}));
    EXPECT_EQ(session.waitForViewerExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Snapshot, UncreatableFolder, testing::ValuesIn(UNCREATABLE_CASES),
                         qrk::test::CaseName());

// Takes one snapshot with room to spare as the model, then a second with a single page left, and
// expects exactly the part of the model that fits.
TEST(Snapshot, FullDiskIsReportedAndWhatFitKept) {
    ScratchFolder scratch;
    TmpfsMount disk(scratch.path() + "/disk", SMALL_TMPFS, TmpfsMount::ReadWrite);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.error();
    }
    // The fixture lies outside the small disk and takes none of its space. It covers the full scan
    // because the snapshot must be larger than the page left free.
    ViewerOptions options(writeFullScanFixture(scratch.path()));
    options.workingDirectory = disk.path();
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");

    ASSERT_TRUE(takeSnapshot(session));
    std::optional<std::string> complete = readFile(disk.path() + "/data-001.txt");
    ASSERT_TRUE(complete);
    // A snapshot of 4096 bytes or less would fit in the space left, and no write error would
    // occur.
    ASSERT_GT(complete->size(), static_cast<std::size_t>(FREE_BYTES_ON_FULL_DISK));

    // Comparing the reported space with the request also catches a fill that failed, for which
    // fillLeaving returns 0.
    ASSERT_EQ(fillLeaving(disk.path(), FREE_BYTES_ON_FULL_DISK), FREE_BYTES_ON_FULL_DISK);
    ASSERT_TRUE(takeSnapshot(session));
    EXPECT_EQ(session.viewer().stderrText(), "Error writing data-002.txt\n");
    // The replayed scan is the same for both snapshots, so the cut file must equal the first 4096
    // bytes of the complete one.
    EXPECT_EQ(readFile(disk.path() + "/data-002.txt"),
              complete->substr(0, FREE_BYTES_ON_FULL_DISK));

    EXPECT_TRUE(session.viewer().running());
    ASSERT_TRUE(session.pressKeys({"Escape"}));
    EXPECT_EQ(session.waitForViewerExit(), 0);
}

}  // namespace
}  // namespace e2e
