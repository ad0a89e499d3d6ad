// SPDX-License-Identifier: Apache-2.0
// A sensor that stops sending in the middle of a run: the frames go on with
// the overlay alone, and the program still answers Escape. A snapshot asked
// for meanwhile writes no file, says so once on standard error with the
// library's reason, and is written with the next scan that comes, under the
// number the request would have had.

#include <gtest/gtest.h>
#include <signal.h>

#include "CaseName.h"
#include "FixtureConstants.h"
#include "SceneChecks.h"
#include "SnapshotFiles.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

using qrk::test::operator<<;

constexpr std::chrono::seconds STOP_TIMEOUT{10};
constexpr char NO_SCAN_PREFIX[] = "No scan to save, the snapshot waits for the next one: ";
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

struct StopCase {
    const char* name;
    const char* fault;
};

const StopCase STOP_CASES[] = {
    {"FallsSilent", "silent-after=5"},
    {"Unplugged", "unplug-after=5"},
};

class SensorStops : public testing::TestWithParam<StopCase> {};

TEST_P(SensorStops, OverlayStaysAndEscapeStillWorks) {
    ViewerOptions options(qrk::test::UNIT_METRE_FIXTURE);
    options.simArguments = {"--fault", GetParam().fault};
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");

    Screenshot shot = session.screenshotOnceReadingsGone(STOP_TIMEOUT);
    ASSERT_FALSE(shot.empty());

    EXPECT_TRUE(session.x().waitForFrames(3, FRAME_TIMEOUT)) << "the frames stopped";
    EXPECT_TRUE(session.viewer().running());
    ASSERT_TRUE(session.pressKeys({"Escape"}));
    EXPECT_EQ(session.waitForViewerExit(), 0);

    EXPECT_EQ(checkPalette(shot), "");
    EXPECT_EQ(checkAxes(shot, CENTRE_600, LABELS_600), "");
    Screenshot reference = session.renderLabelReference(600, 600, LABELS_600);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(checkLabels(shot, reference, LABELS_600), "");
}

TEST_P(SensorStops, SnapshotWritesNoFileAndSaysSoOnce) {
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

INSTANTIATE_TEST_SUITE_P(MidRun, SensorStops, testing::ValuesIn(STOP_CASES), qrk::test::CaseName());

// The simulator stopped (SIGSTOP) sends nothing, as a sensor that paused;
// resumed, it streams again.
TEST(SensorPauses, WaitingSnapshotIsWrittenWithTheNextScan) {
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
