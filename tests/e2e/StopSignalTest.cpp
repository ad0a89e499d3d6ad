// SPDX-License-Identifier: Apache-2.0
// The ways out by signal: Ctrl-C (SIGINT), kill (SIGTERM) and a closed
// terminal (SIGHUP) stop the sensor's scan stream and still end the viewer by
// that same signal, so a shell sees 128 + its number; promptly, also while
// the sensor has fallen silent.

#include <gtest/gtest.h>
#include <signal.h>

#include "CaseName.h"
#include "FixtureConstants.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

using qrk::test::operator<<;

using std::chrono::steady_clock;

// A frame's capture returns within one scan period (A240: 100 ms), then the
// stop command's bounded wait; the rest is room for a loaded machine.
constexpr std::chrono::milliseconds END_WHILE_SCANNING{1000};
// A silent sensor: capture gives up after a few scan periods first.
constexpr std::chrono::milliseconds END_WHILE_SILENT{2000};
constexpr std::chrono::seconds SILENCE_TIMEOUT{10};

struct SignalCase {
    const char* name;
    int signalNumber;
    int exitStatus;     // what a shell reports
    const char* fault;  // for urg-sim, or null
    std::chrono::milliseconds endBound;
};

const SignalCase SIGNAL_CASES[] = {
    {"Interrupt", SIGINT, 130, nullptr, END_WHILE_SCANNING},
    {"Terminate", SIGTERM, 143, nullptr, END_WHILE_SCANNING},
    {"HangUp", SIGHUP, 129, nullptr, END_WHILE_SCANNING},
    {"InterruptWhileSilent", SIGINT, 130, "silent-after=5", END_WHILE_SILENT},
};

class StopSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(StopSignal, StopsTheSensorAndEndsByThatSignal) {
    const SignalCase& signalCase = GetParam();
    ViewerOptions options(qrk::test::UNIT_METRE_FIXTURE);
    if (signalCase.fault != nullptr) {
        options.simArguments = {"--fault", signalCase.fault};
    }
    ViewerSession session(options);
    ASSERT_EQ(session.start(), "");
    if (signalCase.fault != nullptr) {
        ASSERT_FALSE(session.screenshotOnceReadingsGone(SILENCE_TIMEOUT).empty());
    }

    const steady_clock::time_point sent = steady_clock::now();
    ASSERT_EQ(kill(session.viewer().pid(), signalCase.signalNumber), 0);
    std::optional<int> status = session.waitForViewerExit(EXIT_TIMEOUT);
    const auto ending = steady_clock::now() - sent;
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, signalCase.exitStatus);
    EXPECT_EQ(session.viewer().terminatingSignal(), signalCase.signalNumber);
    EXPECT_LT(ending, signalCase.endBound);
    EXPECT_EQ(session.viewer().stderrText(), "");

    std::vector<std::string> commands = session.commandsReceivedBySimulator();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), qrk::test::STOP_COMMAND);
}

INSTANTIATE_TEST_SUITE_P(Viewer, StopSignal, testing::ValuesIn(SIGNAL_CASES),
                         qrk::test::CaseName());

}  // namespace
}  // namespace e2e
