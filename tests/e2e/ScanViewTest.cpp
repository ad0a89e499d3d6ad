// SPDX-License-Identifier: Apache-2.0
// The picture of a frame, read from the window: where the readings land for
// each window size (reached by resizing as a user would), the axes, and the
// labels compared with a reference rendering of the expected texts.

#include <gtest/gtest.h>

#include "CaseName.h"
#include "FixtureConstants.h"
#include "SceneChecks.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

using qrk::test::operator<<;

struct SceneCase {
    const char* name;
    const char* fixture;
    int width;
    int height;
    std::vector<Pixel> points;  // centre pixel of each 3 px reading
    Pixel centre;               // where the axes cross
    std::vector<Label> labels;  // right-hand, then top
};

const SceneCase SCENE_CASES[] = {
    {"Square600x600",
     qrk::test::UNIT_METRE_FIXTURE,
     600,
     600,
     {{350, 300}, {300, 350}},
     {300, 300},
     {{{550, 285}, "6.00m"}, {{310, 585}, "6.00m"}}},
    {"ScaleFromWidth800x600",
     "scale.txt",
     800,
     600,
     {{500, 300}, {400, 400}},
     {400, 300},
     {{{750, 285}, "6.00m"}, {{410, 585}, "4.50m"}}},
    {"ScaleFromHeight600x800",
     "scale.txt",
     600,
     800,
     {{400, 400}, {300, 500}},
     {300, 400},
     {{{550, 385}, "4.50m"}, {{310, 785}, "6.00m"}}},
    {"OddWidth601x400",
     "odd-width.txt",
     601,
     400,
     {{350, 200}, {300, 250}},
     {300, 200},
     {{{551, 185}, "5.99m"}, {{310, 385}, "3.99m"}}},
    {"DistanceBoundsInclusive",
     "distance-bounds.txt",
     600,
     600,
     {{301, 300}, {300, 580}},
     {300, 300},
     {{{550, 285}, "6.00m"}, {{310, 585}, "6.00m"}}},
};

class ScanView : public testing::TestWithParam<SceneCase> {};

TEST_P(ScanView, ShowsReadingsAxesAndLabelsAtTheirPixels) {
    const SceneCase& scene = GetParam();
    ViewerSession session(ViewerOptions(scene.fixture));
    ASSERT_EQ(session.start(), "");
    if (scene.width != 600 || scene.height != 600) {
        ASSERT_TRUE(session.resize(scene.width, scene.height));
    }
    Screenshot shot = session.screenshotAfterFrames();
    ASSERT_EQ(shot.width(), scene.width);
    ASSERT_EQ(shot.height(), scene.height);

    EXPECT_EQ(checkPalette(shot), "");
    EXPECT_EQ(checkPoints(shot, scene.points), "");
    EXPECT_EQ(checkAxes(shot, scene.centre, scene.labels), "");
    Screenshot reference = session.renderLabelReference(scene.width, scene.height, scene.labels);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(checkLabels(shot, reference, scene.labels), "");

    if (HasFailure()) {
        shot.writePpm(session.scratchFolder() + "/viewer.ppm");
        reference.writePpm(session.scratchFolder() + "/reference.ppm");
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, ScanView, testing::ValuesIn(SCENE_CASES),
                         qrk::test::CaseName());

}  // namespace
}  // namespace e2e
