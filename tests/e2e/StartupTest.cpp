// SPDX-License-Identifier: Apache-2.0
// A sensor that cannot be connected: one line on standard output, exit
// status 1, and not a single frame drawn, though the window was created.

#include <gtest/gtest.h>

#include <filesystem>

#include "CaseName.h"
#include "SilentPty.h"
#include "ViewerSession.h"

namespace e2e {
namespace {

using qrk::test::operator<<;

// Expected in the viewer's message when URG_DEVICE is not set by the test.
constexpr char DEFAULT_DEVICE[] = "/dev/ttyACM0";
constexpr char CONNECT_PREFIX[] = "UrgCtrl::connect: ";
// connect gives up on a silent device after CONNECT_BUDGET (1.9 s).
constexpr std::chrono::seconds CONNECT_TIMEOUT{10};

// Default leaves URG_DEVICE alone, Missing points it at a path that does not exist, and Silent at
// a pseudo-terminal.
enum class Device { Default, Missing, Silent };

struct NoSensorCase {
    const char* name;
    Device device;
};

const NoSensorCase NO_SENSOR_CASES[] = {
    {"DefaultDeviceAbsent", Device::Default},
    {"UrgDeviceNamesAMissingDevice", Device::Missing},
    {"DeviceNeverAnswers", Device::Silent},
};

// Drawing on the screen between a window's mapping and its unmapping.
int framesDrawnWhileMapped(const std::vector<ScreenEvent>& history, int* windowsMapped) {
    int drawn = 0;
    // Counts the windows mapped at this moment, so drawing before the first mapping or after the
    // last unmapping is left out: Drawn, Mapped, Drawn, Unmapped, Drawn gives 1.
    int mappedNow = 0;
    *windowsMapped = 0;
    for (const ScreenEvent& event : history) {
        if (event.kind == ScreenEvent::Mapped) {
            ++mappedNow;
            ++*windowsMapped;
        } else if (event.kind == ScreenEvent::Unmapped) {
            --mappedNow;
        } else if (event.kind == ScreenEvent::Drawn && mappedNow > 0) {
            ++drawn;
        }
    }
    return drawn;
}

class NoSensor : public testing::TestWithParam<NoSensorCase> {};

TEST_P(NoSensor, PrintsOneLineDrawsNothingAndExitsWithOne) {
    const NoSensorCase& noSensor = GetParam();
    // With a device at that path the connection might succeed or fail in another way, so the case
    // says nothing there.
    if (noSensor.device == Device::Default && std::filesystem::exists(DEFAULT_DEVICE)) {
        GTEST_SKIP() << DEFAULT_DEVICE << " exists on this machine";
    }
    ScratchFolder scratch;
    qrk::test::SilentPty silent;
    std::string device = DEFAULT_DEVICE;
    if (noSensor.device == Device::Missing) {
        device = scratch.path() + "/no-such-device";
    } else if (noSensor.device == Device::Silent) {
        ASSERT_NE(silent.slavePath(), "");
        device = silent.slavePath();
    }

    XvfbServer xvfb;
    ASSERT_EQ(xvfb.error(), "");
    XSession x(xvfb.display());
    ASSERT_TRUE(x.connected());
    // Any drawing anywhere on the screen is counted from here on.
    x.trackFrames(x.rootWindow());

    qrk::test::SpawnOptions spawn =
        viewerSpawnOptions(xvfb.display(), {"-geometry", "600x600+0+0"});
    if (noSensor.device != Device::Default) {
        spawn.setEnv.push_back("URG_DEVICE=" + device);
    }
    // Started only after the root window is being tracked, so that the viewer's window is followed
    // from its creation on.
    qrk::test::ChildProcess viewer(spawn);
    EXPECT_EQ(viewer.waitForExit(CONNECT_TIMEOUT), 1);

    const std::string& out = viewer.stdoutText();
    // With position 0, rfind matches only at the very start. This must hold before the substr
    // below, which throws when the text is shorter than the prefix.
    ASSERT_EQ(out.rfind(CONNECT_PREFIX, 0), 0u) << "stdout: " << out;
    ASSERT_FALSE(out.empty());
    // The first newline being the last character means one line, and a complete one.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "not exactly one line: " << out;
    // sizeof counts the terminating NUL of the array, hence the - 1.
    const std::string reason = out.substr(sizeof CONNECT_PREFIX - 1);
    // The newline is still part of the reason, so a size of 1 would mean an empty one.
    EXPECT_GT(reason.size(), 1u) << "no reason after the prefix";
    EXPECT_NE(reason.find(device), std::string::npos) << "the reason names no device: " << reason;

    // The viewer's exit and the X events reach the test by separate ways. Waiting for the window's
    // destruction makes sure that the events before it are in the history when frames are counted.
    ASSERT_TRUE(x.waitUntil(
        [&] {
            for (const ScreenEvent& event : x.history()) {
                if (event.kind == ScreenEvent::Destroyed) {
                    return true;
                }
            }
            return false;
        },
        EXIT_TIMEOUT))
        << "the window was never created and destroyed";
    int windowsMapped = 0;
    EXPECT_EQ(framesDrawnWhileMapped(x.history(), &windowsMapped), 0);
    // Without one mapped window the count of 0 frames would prove nothing.
    EXPECT_EQ(windowsMapped, 1);
}

INSTANTIATE_TEST_SUITE_P(Startup, NoSensor, testing::ValuesIn(NO_SENSOR_CASES),
                         qrk::test::CaseName());

}  // namespace
}  // namespace e2e
