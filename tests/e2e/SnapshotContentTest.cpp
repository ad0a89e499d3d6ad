// What the space key writes: exactly the drawn readings of the next frame,
// byte for byte, one file for one request however often the key was
// pressed, numbered on by one per snapshot, and readable again as a replay.

#include <gtest/gtest.h>

#include <sstream>

#include "SnapshotFiles.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

struct ContentCase {
    const char* name;
    const char* fixture;
    const char* expected;  // the whole of data-001.txt
};

const ContentCase CONTENT_CASES[] = {
    {"DrawnReadingsInIndexOrder", "snapshot-lines.txt",
     "-119.531 5600 -2760.23 -4872.49\n"
     "-45 2000 1414.21 -1414.21\n"
     "0 850 850 0\n"
     "29.8828 1234 1069.94 614.813\n"
     "90 1000 -4.37114e-05 1000\n"
     "119.531 20 -9.85796 17.4017\n"},
    {"NoReadingWithinTheBounds", "snapshot-none-drawn.txt", ""},
};

void PrintTo(const ContentCase& content, std::ostream* out) {
    *out << content.name;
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
    EXPECT_EQ(readFile(session.scratchFolder() + "/data-001.txt"), GetParam().expected);
    EXPECT_EQ(snapshotFiles(session.scratchFolder()), std::vector<std::string>{"data-001.txt"});
}

INSTANTIATE_TEST_SUITE_P(Viewer, SnapshotContent, testing::ValuesIn(CONTENT_CASES),
                         [](const testing::TestParamInfo<ContentCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(Snapshot, SeveralPressesBeforeAFrameGiveOneFileAndNumbersGrowByOne) {
    const std::string unitMetreLines = "0 1000 1000 0\n90 1000 -4.37114e-05 1000\n";
    ViewerSession session(ViewerOptions("unit-metre.txt"));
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
    EXPECT_EQ(firstPairs.size(), 725u - 44u + 1u - 14u);
    EXPECT_EQ(anglesAndRanges(*second), firstPairs);
}

}  // namespace
}  // namespace e2e
