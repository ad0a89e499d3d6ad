// The viewer with an Ethernet sensor: URG_DEVICE names urg-sim's TCP address,
// the readings land at their pixels, and Escape ends the program with the
// stream stopped.

#include <gtest/gtest.h>

#include "SceneChecks.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

// Where unit-metre.txt's readings land in a 600 x 600 window.
const std::vector<Pixel> UNIT_METRE_POINTS = {{350, 300}, {300, 350}};
const std::vector<Label> LABELS_600 = {{{550, 285}, "6.00m"}, {{310, 585}, "6.00m"}};
const Pixel CENTRE_600{300, 300};

TEST(NetworkSensor, ShowsTheScanOverTcpAndEscapeStopsTheStream) {
    ViewerOptions options("unit-metre.txt");
    options.simArguments = {"--tcp", "0"};
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");

    Screenshot shot = session.screenshotAfterFrames();
    EXPECT_EQ(checkPalette(shot), "");
    EXPECT_EQ(checkPoints(shot, UNIT_METRE_POINTS), "");
    EXPECT_EQ(checkAxes(shot, CENTRE_600, LABELS_600), "");

    ASSERT_TRUE(session.pressKeys({"Escape"}));
    EXPECT_EQ(session.waitForViewerExit(), 0);
    EXPECT_EQ(session.viewer().stdoutText(), "");
    EXPECT_EQ(session.viewer().stderrText(), "");
    std::vector<std::string> commands = session.commandsReceivedBySimulator();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "QT");
    EXPECT_EQ(commands.back(), "QT");
}

}  // namespace
}  // namespace e2e
