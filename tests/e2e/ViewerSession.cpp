// SPDX-License-Identifier: Apache-2.0
#include "ViewerSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "FileLines.h"

namespace e2e {

namespace {

// Frames to let pass after a resize: one may still have been drawn at the old
// size while the server already reported the new one.
constexpr int FRAMES_AFTER_RESIZE = 3;
constexpr std::chrono::seconds XDOTOOL_TIMEOUT{5};
// The reference window sits right of any viewer window, so neither hides the other.
constexpr int REFERENCE_SCREEN_X = 1024;

// In a sanitizer build: Mesa's driver leaks at exit and is unloaded before
// LeakSanitizer reports, so the GL programs alone run without leak detection.
// Other builds ignore the variable.
std::string glProgramAsanOptions() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    // An inherited value stays in front and the leak setting goes last, because the sanitizer lets
    // a later option override an earlier one: "detect_leaks=1" becomes
    // "detect_leaks=1:detect_leaks=0". An unset or empty variable adds no leading colon.
    std::string options =
        inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : std::string();
    return "ASAN_OPTIONS=" + options + "detect_leaks=0";
}

}  // namespace

std::string fixturePath(const std::string& name) {
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test: "/tmp/a" stays as it is, while "a" gets the data folder and a slash in
    // front.
    return name.rfind('/', 0) == 0 ? name : std::string(TEST_DATA_DIR) + "/" + name;
}

// Callers adjust the result before spawning: start() adds the device and may take DISPLAY out
// again, and renderLabelReference() replaces argv but keeps this environment, so both programs
// draw under the same settings.
qrk::test::SpawnOptions viewerSpawnOptions(const std::string& display,
                                           std::vector<std::string> arguments) {
    qrk::test::SpawnOptions spawn;
    spawn.argv.push_back(TARVIK_PROGRAM);
    spawn.argv.insert(spawn.argv.end(), arguments.begin(), arguments.end());
    // llvmpipe starts a rasteriser thread per core otherwise.
    spawn.setEnv = {"DISPLAY=" + display, "LP_NUM_THREADS=1", glProgramAsanOptions()};
    spawn.unsetEnv = {"URG_DEVICE"};
    return spawn;
}

// A timeout yields no value, which compares unequal to 0, so callers that test for 0 treat it like
// a failed run.
std::optional<int> runXdotool(const std::string& display, const std::vector<std::string>& args) {
    qrk::test::SpawnOptions spawn;
    spawn.argv.push_back("xdotool");
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.setEnv = {"DISPLAY=" + display};
    qrk::test::ChildProcess xdotool(spawn);
    return xdotool.waitForExit(XDOTOOL_TIMEOUT);
}

ViewerSession::ViewerSession(ViewerOptions options)
    : options_(std::move(options)), scratch_("tarvik-e2e") {}

// The viewer goes first, while the simulator it talks to is still running. Either pointer is null
// when start() gave up early. The members are then destroyed in reverse order, so the X connection
// closes before its server goes.
ViewerSession::~ViewerSession() {
    if (viewer_) {
        viewer_->terminate();
    }
    if (simulator_) {
        simulator_->stop();
    }
}

// The order is fixed by what each step needs: the log needs the scratch folder, the X connection
// needs the server's display, and the viewer needs the simulator's device path. The first failure
// ends the sequence and leaves later pointers null, so x(), viewer() and simulator() may be used
// only after an empty result.
std::string ViewerSession::start() {
    if (scratch_.path().empty()) {
        return "no scratch folder";
    }
    if (xvfb_.display().empty()) {
        return xvfb_.error();
    }
    // Connecting before the viewer is spawned lets the session receive the events of the viewer's
    // window from its first mapping on.
    x_ = std::make_unique<XSession>(xvfb_.display());
    if (!x_->connected()) {
        return "cannot open display " + xvfb_.display() + " (or it lacks DAMAGE)";
    }

    std::vector<std::string> simulatorArguments = {"--replay", fixturePath(options_.replayFixture),
                                                   "--log", scratch_.path() + "/simulator.log"};
    simulatorArguments.insert(simulatorArguments.end(), options_.simArguments.begin(),
                              options_.simArguments.end());
    simulator_ = qrk::test::SimProcess::start(simulatorArguments);
    if (!simulator_) {
        return "urg-sim did not start: " + qrk::test::lastStartError();
    }

    qrk::test::SpawnOptions viewer = viewerSpawnOptions(xvfb_.display(), options_.viewerArguments);
    if (options_.displayByOption) {
        // DISPLAY is dropped from the settings here and from the inherited environment below, so
        // that the -display option alone names the server.
        viewer.setEnv.erase(std::remove_if(viewer.setEnv.begin(), viewer.setEnv.end(),
                                           [](const std::string& entry) {
                                               return entry.rfind("DISPLAY=", 0) == 0;
                                           }),
                            viewer.setEnv.end());
        viewer.unsetEnv.push_back("DISPLAY");
        // Position 1 is right behind the program name, ahead of the caller's own arguments.
        viewer.argv.insert(viewer.argv.begin() + 1, {"-display", xvfb_.display()});
    }
    viewer.setEnv.push_back("URG_DEVICE=" + simulator_->devicePath());
    viewer.workingDirectory =
        options_.workingDirectory.empty() ? scratch_.path() : options_.workingDirectory;
    viewer_ = std::make_unique<qrk::test::ChildProcess>(viewer);

    std::optional<Window> window = x_->waitForWindow("Tarvik", WINDOW_TIMEOUT);
    if (!window) {
        return "no Tarvik window appeared; viewer stdout: '" + viewer_->stdoutText() +
               "' stderr: '" + viewer_->stderrText() + "'";
    }
    window_ = *window;
    x_->trackFrames(window_);
    if (!x_->waitForFrames(2, FRAME_TIMEOUT)) {
        return "the Tarvik window shows no frames";
    }
    return "";
}

Screenshot ViewerSession::screenshotAfterFrames(int frames) {
    if (!x_->waitForFrames(frames, FRAME_TIMEOUT)) {
        return {};
    }
    return x_->grab(window_);
}

Screenshot ViewerSession::screenshotOnceReadingsGone(std::chrono::milliseconds timeout) {
    // One deadline covers the whole loop, but each frame wait has its own FRAME_TIMEOUT. With a
    // timeout of 10 s, a frame wait begun just before the deadline can stretch the call to about
    // 15 s.
    const qrk::Deadline deadline = qrk::Deadline::after(timeout);
    for (;;) {
        Screenshot shot = screenshotAfterFrames(1);
        if (shot.empty()) {
            ADD_FAILURE() << "no more frames";
            return {};
        }
        // Readings count as gone when no pixel is GREEN. This is tested before the deadline, so a
        // picture without readings is accepted even if it arrives late.
        if (shot.pixelsOf(GREEN).empty()) {
            return shot;
        }
        if (deadline.passed()) {
            ADD_FAILURE() << "the readings never went away";
            return {};
        }
    }
}

// One xdotool run does both steps: --sync holds the key command back until the window has the
// focus, as keys sent earlier could go elsewhere.
bool ViewerSession::pressKeys(const std::vector<std::string>& keys) {
    // No delay between keys: they reach the viewer together, between two frames.
    std::vector<std::string> args = {"windowfocus", "--sync",  std::to_string(window_),
                                     "key",         "--delay", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    // xdotool's requests are processed when it exits; the viewer reads the
    // events before its next frame.
    return runXdotool(xvfb_.display(), args) == 0;
}

bool ViewerSession::resize(int width, int height) {
    if (runXdotool(xvfb_.display(), {"windowsize", std::to_string(window_), std::to_string(width),
                                     std::to_string(height)}) != 0) {
        return false;
    }
    // The size comes first, since waitForFrames() counts from the moment it is called; the other
    // way round, the frames could all be of the old size.
    return x_->waitForSize(window_, width, height, FRAME_TIMEOUT) &&
           x_->waitForFrames(FRAMES_AFTER_RESIZE, FRAME_TIMEOUT);
}

Screenshot ViewerSession::renderLabelReference(int width, int height,
                                               const std::vector<Label>& labels) {
    qrk::test::SpawnOptions spawn = viewerSpawnOptions(xvfb_.display(), {});
    spawn.argv = {LABEL_REFERENCE_PROGRAM, std::to_string(width), std::to_string(height),
                  std::to_string(REFERENCE_SCREEN_X), "0"};
    for (const Label& label : labels) {
        spawn.argv.push_back(std::to_string(label.rasterPosition.x) + "," +
                             std::to_string(label.rasterPosition.y) + "," + label.text);
    }
    qrk::test::ChildProcess reference(spawn);
    std::optional<Window> window = x_->waitForWindow("LabelReference", WINDOW_TIMEOUT);
    if (!window) {
        ADD_FAILURE() << "no reference window: " << reference.stderrText();
        return {};
    }
    // The session has a single frame counter, and this takes it away from the viewer. Before
    // waiting for viewer frames again, a test has to call trackFrames() with the viewer's window.
    x_->trackFrames(*window);
    if (!x_->waitForFrames(2, FRAME_TIMEOUT)) {
        ADD_FAILURE() << "the reference window shows no frames";
        return {};
    }
    return x_->grab(*window);
}

std::optional<int> ViewerSession::waitForViewerExit(std::chrono::milliseconds timeout) {
    return viewer_->waitForExit(timeout);
}

// The simulator is stopped before its log is read, so no command can be added during the reading.
// The viewer has no sensor after this call, so it belongs at the end of a test.
std::vector<std::string> ViewerSession::commandsReceivedBySimulator() {
    simulator_->stop();
    return qrk::test::readLines(scratch_.path() + "/simulator.log");
}

}  // namespace e2e
