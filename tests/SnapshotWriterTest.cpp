// SPDX-License-Identifier: Apache-2.0
// The viewer's snapshot writer without a window: the bytes of a reading's
// line, the file names and their numbering, taken names skipped, and the
// error lines for a folder where nothing can be created, a full disk and a
// frame that has no scan.

#include "SnapshotWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CaseName.h"
#include "FixtureConstants.h"
#include "ProcessState.h"
#include "ScratchFolder.h"

// The program's request flag; the viewer defines it in its GUI unit.
bool saveTextFile = false;

namespace {

using qrk::test::operator<<;

namespace fs = std::filesystem;

constexpr double TWO_PI = 2 * 3.141592653589793;
constexpr int A240_STEPS_PER_TURN = qrk::test::A240_MODEL.stepsPerTurn;
constexpr int C270_STEPS_PER_TURN = qrk::test::C270_MODEL.stepsPerTurn;

// The angle as the frame holds it: the library's double, narrowed.
float stepAngleRad(int stepsFromFront, int stepsPerTurn) {
    return static_cast<float>(stepsFromFront * TWO_PI / stepsPerTurn);
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Each test runs in a scratch folder of its own, at the start of a run.
class SnapshotWriter : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        previous_ = fs::current_path();
        fs::current_path(folder_.path());
        currentFile = 1;
        saveTextFile = true;
    }
    void TearDown() override { fs::current_path(previous_); }

    const std::string& folder() const { return folder_.path(); }

    // One whole request: begin, the readings, end. The file's name, or empty
    // when none could be created.
    std::string snapshot(const std::vector<std::pair<float, long>>& readings) {
        std::string name;
        std::FILE* file = beginSnapshot(name);
        if (file == nullptr) {
            return "";
        }
        for (const auto& [angleRad, rangeMm] : readings) {
            writeSnapshotReading(file, angleRad, rangeMm);
        }
        endSnapshot(file, name);
        return name;
    }

  private:
    qrk::test::ScratchFolder folder_{"tarvik-snapshot"};
    fs::path previous_;
};

struct LineCase {
    const char* name;
    float angleRad;
    long rangeMm;
    const char* line;
};

const LineCase LINE_CASES[] = {
    {"RightAt45Degrees", stepAngleRad(-128, A240_STEPS_PER_TURN), 2000,
     "-45 2000 1414.21 -1414.21\n"},
    {"StraightAhead", stepAngleRad(0, A240_STEPS_PER_TURN), 850, "0 850 850 0\n"},
    {"SixDigitAngle", stepAngleRad(116, A240_STEPS_PER_TURN), 1000,
     "40.7812 1000 757.209 653.173\n"},
    // cos of the single-precision quarter turn is not 0: exponent form.
    {"LeftSinglePrecisionCosine", stepAngleRad(256, A240_STEPS_PER_TURN), 1000,
     "90 1000 -4.37114e-05 1000\n"},
    {"SmallestStepRightAtMinRange", stepAngleRad(-1, A240_STEPS_PER_TURN), 20,
     "-0.351563 20 19.9996 -0.122718\n"},
    {"C270FarRightAtMaxRange", stepAngleRad(-540, C270_STEPS_PER_TURN), 30000,
     "-135 30000 -21213.2 -21213.2\n"},
    {"C270FarLeftAtMinRange", stepAngleRad(540, C270_STEPS_PER_TURN), 23,
     "135 23 -16.2635 16.2635\n"},
    {"C270QuarterDegree", stepAngleRad(1, C270_STEPS_PER_TURN), 5000,
     "0.25 5000 4999.95 21.8165\n"},
};

class SnapshotLine : public SnapshotWriter, public testing::WithParamInterface<LineCase> {};

TEST_P(SnapshotLine, HasTheFourFieldsInPrintfGeneralForm) {
    const std::string name = snapshot({{GetParam().angleRad, GetParam().rangeMm}});
    ASSERT_EQ(name, "data-001.txt");
    EXPECT_EQ(contentOf(name), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(SnapshotWriter, SnapshotLine, testing::ValuesIn(LINE_CASES),
                         qrk::test::CaseName());

TEST_F(SnapshotWriter, LinesFollowInTheOrderWrittenAndTheRequestEnds) {
    testing::internal::CaptureStderr();
    const std::string name = snapshot({{stepAngleRad(-128, A240_STEPS_PER_TURN), 2000},
                                       {stepAngleRad(0, A240_STEPS_PER_TURN), 850}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(contentOf(name), "-45 2000 1414.21 -1414.21\n0 850 850 0\n");
    EXPECT_FALSE(saveTextFile);
}

// A viewer that dies mid-frame (a crash, SIGKILL) leaves every line it wrote
// whole in the file: each is in it before the next reading is taken.
TEST_F(SnapshotWriter, EachLineIsInTheFileBeforeTheFrameEnds) {
    std::string name;
    std::FILE* file = beginSnapshot(name);
    ASSERT_NE(file, nullptr);
    writeSnapshotReading(file, stepAngleRad(-128, A240_STEPS_PER_TURN), 2000);
    EXPECT_EQ(contentOf(name), "-45 2000 1414.21 -1414.21\n");
    writeSnapshotReading(file, stepAngleRad(0, A240_STEPS_PER_TURN), 850);
    EXPECT_EQ(contentOf(name), "-45 2000 1414.21 -1414.21\n0 850 850 0\n");
    endSnapshot(file, name);
}

TEST_F(SnapshotWriter, NoReadingGivesAnEmptyFile) {
    const std::string name = snapshot({});
    ASSERT_EQ(name, "data-001.txt");
    EXPECT_EQ(contentOf(name), "");
}

struct NameCase {
    int number;
    const char* name;
};

const NameCase NAME_CASES[] = {{1, "data-001.txt"}, {999, "data-999.txt"}, {1000, "data-1000.txt"}};

class SnapshotName : public SnapshotWriter, public testing::WithParamInterface<NameCase> {};

TEST_P(SnapshotName, IsTheNumberPaddedToThreeDigitsAndUsesItUp) {
    currentFile = GetParam().number;
    EXPECT_EQ(snapshot({}), GetParam().name);
    EXPECT_TRUE(fs::exists(GetParam().name));
    EXPECT_EQ(currentFile, GetParam().number + 1);
}

INSTANTIATE_TEST_SUITE_P(SnapshotWriter, SnapshotName, testing::ValuesIn(NAME_CASES),
                         [](const testing::TestParamInfo<NameCase>& param) {
                             return "Number" + std::to_string(param.param.number);
                         });

TEST_F(SnapshotWriter, TakenNamesAreSkippedAndNeverFollowedOrChanged) {
    const std::string outside = folder() + "/outside.txt";
    std::ofstream(outside) << "not the viewer's\n";
    std::ofstream("data-001.txt") << "an earlier run\n";
    fs::create_symlink(outside, "data-002.txt");
    fs::create_symlink(folder() + "/nowhere", "data-003.txt");
    fs::create_directory("data-004.txt");

    testing::internal::CaptureStderr();
    EXPECT_EQ(snapshot({{0.0f, 850}}), "data-005.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(currentFile, 6);
    EXPECT_EQ(contentOf("data-001.txt"), "an earlier run\n");
    EXPECT_EQ(contentOf(outside), "not the viewer's\n");
    EXPECT_FALSE(fs::exists(folder() + "/nowhere")) << "a dangling symlink was followed";
}

TEST_F(SnapshotWriter, FolderWithoutRoomForAFileIsReportedAndTheRequestDropped) {
    const fs::path gone = fs::path(folder()) / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);  // works for root too, unlike a folder without write permission

    testing::internal::CaptureStderr();
    std::string name;
    EXPECT_EQ(beginSnapshot(name), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening data-001.txt for writing\n");
    EXPECT_FALSE(saveTextFile);
    EXPECT_EQ(currentFile, 2) << "a failed open uses up its number";
}

// /dev/full takes the open and fails every write with ENOSPC.
TEST_F(SnapshotWriter, FullDiskIsReportedOnceAtTheEnd) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    testing::internal::CaptureStderr();
    writeSnapshotReading(full, 0.0f, 850);
    writeSnapshotReading(full, 0.0f, 851);
    endSnapshot(full, "data-001.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error writing data-001.txt\n");
    EXPECT_FALSE(saveTextFile);
}

constexpr char NO_SCAN_LINE[] =
    "No scan to save, the snapshot waits for the next one: /dev/ttyACM0: no scan for 400 ms\n";

TEST_F(SnapshotWriter, FrameWithoutScanWritesNothingSaysSoOnceAndKeepsTheRequest) {
    testing::internal::CaptureStderr();
    holdSnapshotRequest("/dev/ttyACM0: no scan for 400 ms");
    holdSnapshotRequest("/dev/ttyACM0: no scan for 400 ms");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), NO_SCAN_LINE);
    EXPECT_TRUE(saveTextFile);
    EXPECT_EQ(currentFile, 1) << "no number used up";
    EXPECT_TRUE(fs::is_empty(folder()));

    EXPECT_EQ(snapshot({{0.0f, 850}}), "data-001.txt");
    // A new request that waits is reported again.
    saveTextFile = true;
    testing::internal::CaptureStderr();
    holdSnapshotRequest("/dev/ttyACM0: no scan for 400 ms");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), NO_SCAN_LINE);
}

}  // namespace
