// SPDX-License-Identifier: Apache-2.0
// The viewer with an Ethernet sensor: URG_DEVICE names urg-sim's TCP address,
// the readings land at their pixels, and Escape ends the program with the
// stream stopped.

#include <gtest/gtest.h>

#include "FixtureConstants.h"
#include "SceneChecks.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

TEST(NetworkSensor, ShowsTheScanOverTcpAndEscapeStopsTheStream) {
    ViewerOptions options(qrk::test::UNIT_METRE_FIXTURE);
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
    EXPECT_EQ(commands.front(), qrk::test::STOP_COMMAND);
    EXPECT_EQ(commands.back(), qrk::test::STOP_COMMAND);
}

}  // namespace
}  // namespace e2e
