// A sensor that stops sending in the middle of a run: the frames go on with
// the overlay alone, and the program still answers Escape.

#include <gtest/gtest.h>

#include "FixtureConstants.h"
#include "SceneChecks.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

constexpr std::chrono::seconds STOP_TIMEOUT{10};

struct StopCase {
    const char* name;
    const char* fault;
};

const StopCase STOP_CASES[] = {
    {"FallsSilent", "silent-after=5"},
    {"Unplugged", "unplug-after=5"},
};

void PrintTo(const StopCase& stop, std::ostream* out) {
    *out << stop.name;
}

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

INSTANTIATE_TEST_SUITE_P(MidRun, SensorStops, testing::ValuesIn(STOP_CASES),
                         [](const testing::TestParamInfo<StopCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
