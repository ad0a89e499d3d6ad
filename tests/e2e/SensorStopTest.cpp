// A sensor that stops sending in the middle of a run: the frames go on with
// the overlay alone, and the program still answers Escape.

#include <gtest/gtest.h>

#include "Deadline.h"
#include "SceneChecks.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

constexpr std::chrono::seconds STOP_TIMEOUT{10};
const std::vector<Label> LABELS_600 = {{{550, 285}, "6.00m"}, {{310, 585}, "6.00m"}};
const Pixel CENTRE_600{300, 300};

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
    ViewerOptions options("unit-metre.txt");
    options.simArguments = {"--fault", GetParam().fault};
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");

    // Frame after frame until the readings are gone.
    const qrk::Deadline deadline = qrk::Deadline::after(STOP_TIMEOUT);
    Screenshot shot;
    do {
        shot = session.screenshotAfterFrames(1);
        ASSERT_FALSE(shot.empty()) << "no more frames";
    } while (!shot.pixelsOf(GREEN).empty() && !deadline.passed());
    ASSERT_EQ(shot.pixelsOf(GREEN).size(), 0u) << "the readings never went away";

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
