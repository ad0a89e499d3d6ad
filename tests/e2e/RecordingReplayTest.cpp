// SPDX-License-Identifier: Apache-2.0
// The viewer against urg-sim --replay of a recording: it asks for the stream
// the recording holds, and each frame shows one of the recorded scans,
// pixel for pixel where that scan's ranges put its readings.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FixtureConstants.h"
#include "SceneChecks.h"
#include "ScratchFolder.h"
#include "TestRecordings.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

constexpr int ROUND = 10;
constexpr long NO_ECHO = 1;
// A240: the front step and the one a quarter turn to its left.
constexpr int FRONT_STEP = 384;
constexpr int LEFT_STEP = 640;
constexpr int LAST_STEP = 768;
// At 600 x 600 the scale is 50 px a metre: a reading moves 5 px a scan.
constexpr long FRONT_MM = 1000;
constexpr long LEFT_MM = 2000;
constexpr long STEP_MM = 100;
constexpr int SHOTS = 3;

// Two readings that move from scan to scan, the front one out, the left one in.
class MovingPair : public qrk::sim::Scene {
  public:
    std::vector<long> rangesMm(long scanIndex) const override {
        std::vector<long> ranges(LAST_STEP + 1, NO_ECHO);
        ranges[FRONT_STEP] = FRONT_MM + STEP_MM * scanIndex;
        ranges[LEFT_STEP] = LEFT_MM - STEP_MM * scanIndex;
        return ranges;
    }
};

// Where scan `k`'s readings land: 50 px a metre from the centre (300, 300).
std::vector<Pixel> pointsOf(long k) {
    return {{300 + static_cast<int>((FRONT_MM + STEP_MM * k) / 20), 300},
            {300, 300 + static_cast<int>((LEFT_MM - STEP_MM * k) / 20)}};
}

TEST(RecordingReplay, ViewerShowsTheRecordedScans) {
    qrk::test::ScratchFolder folder{"tarvik-e2e-recording"};
    const std::string path = folder.path() + "/session.mcap";
    MovingPair scene;
    const qrk::test::RecordingContent recording =
        qrk::test::synthesizedRecording("A240", ROUND, 0, &scene);
    ASSERT_EQ(qrk::test::writeRecording(path, recording), "");

    ViewerOptions options(path);
    options.simArguments = {"--loop"};
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");
    for (int shot = 0; shot < SHOTS; ++shot) {
        Screenshot picture = session.screenshotAfterFrames(3);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(checkPalette(picture), "");
        EXPECT_EQ(checkAxes(picture, CENTRE_600, LABELS_600), "");
        long match = -1;
        for (long k = 0; k < ROUND; ++k) {
            if (checkPoints(picture, pointsOf(k)).empty()) {
                match = k;
            }
        }
        EXPECT_NE(match, -1) << "the picture shows none of the recorded scans; against the "
                             << "first: " << checkPoints(picture, pointsOf(0));
        if (match < 0) {
            picture.writePpm(session.scratchFolder() + "/viewer.ppm");
        }
    }
    std::vector<std::string> commands = session.commandsReceivedBySimulator();
    EXPECT_NE(std::find(commands.begin(), commands.end(), recording.streamCommand), commands.end())
        << "the viewer asks for the stream the recording holds";
}

}  // namespace
}  // namespace e2e
