// A snapshot asked for while no scan arrives: no file, one line on standard
// error with the library's reason, and the request kept for the next frame
// that has a scan, which gets the number the request would have had.

#include <gtest/gtest.h>
#include <signal.h>

#include "FixtureConstants.h"
#include "SnapshotFiles.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

constexpr char NO_SCAN_PREFIX[] = "No scan to save, the snapshot waits for the next one: ";
constexpr std::chrono::seconds STOP_TIMEOUT{10};
// Frames that fail to capture while the request waits: more than one, so a
// message repeated per frame would show.
constexpr int WAITING_FRAMES = 3;

// The one no-scan line the viewer printed, checked for its form.
void expectOneNoScanLine(const std::string& stderrText) {
    ASSERT_EQ(stderrText.rfind(NO_SCAN_PREFIX, 0), 0u) << stderrText;
    const std::string reason = stderrText.substr(sizeof NO_SCAN_PREFIX - 1);
    EXPECT_GT(reason.size(), 1u) << "no reason given";
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "not exactly one line: " << stderrText;
}

struct GoneCase {
    const char* name;
    const char* fault;
};

const GoneCase GONE_CASES[] = {
    {"FallsSilent", "silent-after=5"},
    {"Unplugged", "unplug-after=5"},
};

void PrintTo(const GoneCase& gone, std::ostream* out) {
    *out << gone.name;
}

class SnapshotWithoutScan : public testing::TestWithParam<GoneCase> {};

TEST_P(SnapshotWithoutScan, WritesNoFileAndSaysSoOnce) {
    ViewerOptions options(qrk::test::UNIT_METRE_FIXTURE);
    options.simArguments = {"--fault", GetParam().fault};
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");
    ASSERT_FALSE(session.screenshotOnceReadingsGone(STOP_TIMEOUT).empty());

    ASSERT_TRUE(takeSnapshot(session));
    // Space again while the first request still waits: the same request.
    ASSERT_TRUE(takeSnapshot(session));
    ASSERT_TRUE(session.x().waitForFrames(WAITING_FRAMES, FRAME_TIMEOUT));
    EXPECT_TRUE(snapshotFiles(session.scratchFolder()).empty());
    expectOneNoScanLine(session.viewer().stderrText());

    EXPECT_TRUE(session.viewer().running());
    ASSERT_TRUE(session.pressKeys({"Escape"}));
    EXPECT_EQ(session.waitForViewerExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Viewer, SnapshotWithoutScan, testing::ValuesIn(GONE_CASES),
                         [](const testing::TestParamInfo<GoneCase>& param) {
                             return std::string(param.param.name);
                         });

// The simulator stopped (SIGSTOP) sends nothing, as a sensor that paused;
// resumed, it streams again.
TEST(SnapshotWithoutScan, WaitingRequestIsWrittenWithTheNextScan) {
    ViewerSession session{ViewerOptions(qrk::test::UNIT_METRE_FIXTURE)};
    ASSERT_EQ(session.start(), "");
    ASSERT_EQ(kill(session.simulator().pid(), SIGSTOP), 0);
    ASSERT_FALSE(session.screenshotOnceReadingsGone(STOP_TIMEOUT).empty());

    ASSERT_TRUE(takeSnapshot(session));
    ASSERT_TRUE(session.x().waitForFrames(WAITING_FRAMES, FRAME_TIMEOUT));
    EXPECT_TRUE(snapshotFiles(session.scratchFolder()).empty());

    ASSERT_EQ(kill(session.simulator().pid(), SIGCONT), 0);
    ASSERT_TRUE(session.x().waitUntil(
        [&] { return !snapshotFiles(session.scratchFolder()).empty(); }, STOP_TIMEOUT))
        << "the waiting request was never written";
    ASSERT_TRUE(takeSnapshot(session));
    EXPECT_EQ(snapshotFiles(session.scratchFolder()),
              (std::vector<std::string>{"data-001.txt", "data-002.txt"}));
    EXPECT_EQ(readFile(session.scratchFolder() + "/data-001.txt"), qrk::test::UNIT_METRE_LINES);
    expectOneNoScanLine(session.viewer().stderrText());
}

}  // namespace
}  // namespace e2e
