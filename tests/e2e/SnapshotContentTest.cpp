// SPDX-License-Identifier: Apache-2.0
// What the space key writes: exactly the drawn readings of the next frame,
// byte for byte, one file for one request however often the key was
// pressed, numbered on by one per snapshot, and readable again as a replay.

#include <gtest/gtest.h>

#include <sstream>

#include "CaseName.h"
#include "FixtureConstants.h"
#include "SnapshotFiles.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

using qrk::test::operator<<;

// Each fixture's snapshot, byte for byte, is the file beside it with the
// extension .expected.
struct ContentCase {
    const char* name;
    const char* fixture;  // under tests/data, ending in .txt
};

const ContentCase CONTENT_CASES[] = {
    {"DrawnReadingsInIndexOrder", "snapshot-lines.txt"},
    {"NoReadingWithinTheBounds", "snapshot-none-drawn.txt"},
};

std::optional<std::string> expectedSnapshot(const std::string& fixture) {
    const std::string path = fixturePath(fixture);
    return readFile(path.substr(0, path.rfind(".txt")) + ".expected");
}

// Takes one snapshot and checks the viewer said nothing about it.
void snap(ViewerSession& session) {
    ASSERT_TRUE(takeSnapshot(session));
    EXPECT_EQ(session.viewer().stderrText(), "");
}

class SnapshotContent : public testing::TestWithParam<ContentCase> {};

TEST_P(SnapshotContent, HoldsExactlyTheReadingsTheFrameDraws) {
    ViewerSession session(ViewerOptions(GetParam().fixture));
    ASSERT_EQ(session.start(), "");
    snap(session);
    std::optional<std::string> expected = expectedSnapshot(GetParam().fixture);
    ASSERT_TRUE(expected) << "no .expected file beside " << GetParam().fixture;
    EXPECT_EQ(readFile(session.scratchFolder() + "/data-001.txt"), expected);
    EXPECT_EQ(snapshotFiles(session.scratchFolder()), std::vector<std::string>{"data-001.txt"});
}

INSTANTIATE_TEST_SUITE_P(Viewer, SnapshotContent, testing::ValuesIn(CONTENT_CASES),
                         qrk::test::CaseName());

TEST(Snapshot, SeveralPressesBeforeAFrameGiveOneFileAndNumbersGrowByOne) {
    const std::string unitMetreLines = qrk::test::UNIT_METRE_LINES;
    ViewerSession session{ViewerOptions(qrk::test::UNIT_METRE_FIXTURE)};
    ASSERT_EQ(session.start(), "");

    constexpr int PRESSES_BEFORE_A_FRAME = 3;
    ASSERT_TRUE(takeSnapshot(session, PRESSES_BEFORE_A_FRAME));
    EXPECT_EQ(snapshotFiles(session.scratchFolder()), std::vector<std::string>{"data-001.txt"});
    EXPECT_EQ(readFile(session.scratchFolder() + "/data-001.txt"), unitMetreLines);

    snap(session);
    EXPECT_EQ(snapshotFiles(session.scratchFolder()),
              (std::vector<std::string>{"data-001.txt", "data-002.txt"}));
    EXPECT_EQ(readFile(session.scratchFolder() + "/data-002.txt"), unitMetreLines);
}

// The first two fields of each line.
std::vector<std::string> anglesAndRanges(const std::string& snapshot) {
    std::vector<std::string> pairs;
    std::istringstream lines(snapshot);
    for (std::string angle, range, rest; lines >> angle >> range && std::getline(lines, rest);) {
        pairs.push_back(angle + " " + range);
    }
    return pairs;
}

TEST(Snapshot, ReplayedAndSnappedAgainGivesTheSameAnglesAndRanges) {
    ScratchFolder fixtures;
    std::optional<std::string> first;
    {
        ViewerSession session(ViewerOptions(writeFullScanFixture(fixtures.path())));
        ASSERT_EQ(session.start(), "");
        snap(session);
        first = readFile(session.scratchFolder() + "/data-001.txt");
        ASSERT_TRUE(first);
        ASSERT_TRUE(writeFile(fixtures.path() + "/first-snapshot.txt", *first));
    }
    ViewerSession replayed(ViewerOptions(fixtures.path() + "/first-snapshot.txt"));
    ASSERT_EQ(replayed.start(), "");
    snap(replayed);
    std::optional<std::string> second = readFile(replayed.scratchFolder() + "/data-001.txt");
    ASSERT_TRUE(second);

    std::vector<std::string> firstPairs = anglesAndRanges(*first);
    // Every step but the 14 readings below the bounds.
    constexpr int READINGS_BELOW_THE_BOUNDS = 14;
    EXPECT_EQ(firstPairs.size(), static_cast<std::size_t>(qrk::test::A240_MODEL.stepCount() -
                                                          READINGS_BELOW_THE_BOUNDS));
    EXPECT_EQ(anglesAndRanges(*second), firstPairs);
}

}  // namespace
}  // namespace e2e
