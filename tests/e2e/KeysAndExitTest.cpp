// SPDX-License-Identifier: Apache-2.0
// The ways out of the program and what the command line and the keys do:
// Escape and a window manager's close request end it cleanly (status 0, the
// sensor told to stop), other keys change nothing, GLUT options pass
// through and other arguments are ignored.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "CaseName.h"
#include "FixtureConstants.h"
#include "SceneChecks.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

using qrk::test::operator<<;

struct QuitCase {
    const char* name;
    std::function<bool(ViewerSession&)> quit;
};

const QuitCase QUIT_CASES[] = {
    {"EscapeKey", [](ViewerSession& session) { return session.pressKeys({"Escape"}); }},
    {"WindowManagerClose",
     [](ViewerSession& session) {
         session.x().sendDeleteWindow(session.window());
         return true;
     }},
};

class Quit : public testing::TestWithParam<QuitCase> {};

TEST_P(Quit, EndsWithStatusZeroAndStopsTheSensor) {
    ViewerSession session{ViewerOptions(qrk::test::UNIT_METRE_FIXTURE)};
    ASSERT_EQ(session.start(), "");
    ASSERT_TRUE(GetParam().quit(session));
    EXPECT_EQ(session.waitForViewerExit(), 0);
    EXPECT_EQ(session.viewer().stdoutText(), "");
    EXPECT_EQ(session.viewer().stderrText(), "");
    // The sensor object is destroyed in the normal exit sequence.
    std::vector<std::string> commands = session.commandsReceivedBySimulator();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), qrk::test::STOP_COMMAND);
}

INSTANTIATE_TEST_SUITE_P(Viewer, Quit, testing::ValuesIn(QUIT_CASES), qrk::test::CaseName());

TEST(Keys, OtherKeysChangeNothing) {
    ViewerSession session{ViewerOptions(qrk::test::UNIT_METRE_FIXTURE)};
    ASSERT_EQ(session.start(), "");
    Screenshot before = session.screenshotAfterFrames();
    ASSERT_EQ(checkPoints(before, UNIT_METRE_POINTS), "");

    // Letters of both cases, digits, keys that give control characters,
    // arrows and function keys (no special-key callback).
    ASSERT_TRUE(session.pressKeys({"a",    "A",         "q",      "Q",    "x",   "0",     "Return",
                                   "Tab",  "BackSpace", "Delete", "Left", "Up",  "Right", "Down",
                                   "Home", "Page_Down", "F1",     "F5",   "F10", "F12"}));
    Screenshot after = session.screenshotAfterFrames(3);
    EXPECT_TRUE(session.viewer().running());
    EXPECT_TRUE(after == before) << "the picture changed after the keys";
    for (const auto& entry : std::filesystem::directory_iterator(session.scratchFolder())) {
        EXPECT_EQ(entry.path().filename(), "simulator.log") << "a key wrote a file";
    }

    ASSERT_TRUE(session.pressKeys({"Escape"}));
    EXPECT_EQ(session.waitForViewerExit(), 0);
}

TEST(CommandLine, GlutOptionsPassThroughAndOtherArgumentsAreIgnored) {
    ViewerOptions options(qrk::test::UNIT_METRE_FIXTURE);
    options.displayByOption = true;
    options.viewerArguments = {"-geometry", "+40+30", "--help", "data-001.txt", "-v", "-", "600"};
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");

    std::optional<WindowGeometry> geometry = session.x().geometry(session.window());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 40);
    EXPECT_EQ(geometry->y, 30);
    EXPECT_EQ(geometry->width, 600);
    EXPECT_EQ(geometry->height, 600);
    Screenshot shot = session.screenshotAfterFrames();
    EXPECT_EQ(checkPoints(shot, UNIT_METRE_POINTS), "");

    ASSERT_TRUE(session.pressKeys({"Escape"}));
    EXPECT_EQ(session.waitForViewerExit(), 0);
    EXPECT_EQ(session.viewer().stdoutText(), "");
}

}  // namespace
}  // namespace e2e
