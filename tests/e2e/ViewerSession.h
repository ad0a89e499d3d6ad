// SPDX-License-Identifier: Apache-2.0
#pragma once

// One end-to-end run: a private X server, the simulated sensor serving a
// replay fixture on a pseudo-terminal, and the real viewer connected to it,
// with the test's X connection watching the viewer's window. Everything it
// started is stopped by pid when it goes.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "SceneChecks.h"
#include "ScratchFolder.h"
#include "Screenshot.h"
#include "SimProcess.h"
#include "XSession.h"
#include "XvfbServer.h"

namespace e2e {

// Generous: under the sanitizers on a loaded machine a window has taken over 15 s.
constexpr std::chrono::seconds WINDOW_TIMEOUT{30};
constexpr std::chrono::seconds FRAME_TIMEOUT{5};
constexpr std::chrono::seconds EXIT_TIMEOUT{5};

// Path of a fixture under tests/data; an absolute path stays as it is.
std::string fixturePath(const std::string& name);

using qrk::test::ScratchFolder;

struct ViewerOptions {
    explicit ViewerOptions(std::string fixture) : replayFixture(std::move(fixture)) {}

    std::string replayFixture;              // file name under tests/data
    std::vector<std::string> simArguments;  // added to urg-sim's command line
    // GLUT options and anything else for tarvik's command line.
    std::vector<std::string> viewerArguments = {"-geometry", "600x600+0+0"};
    std::string workingDirectory;  // empty: the session's scratch folder
    // Name the X server with GLUT's -display option instead of DISPLAY.
    bool displayByOption = false;
};

class ViewerSession {
  public:
    explicit ViewerSession(ViewerOptions options);
    ~ViewerSession();

    // Starts the simulator and the viewer and waits until the viewer's window
    // has shown a few frames. Returns an empty text on success, else what
    // went wrong.
    std::string start();

    XSession& x() { return *x_; }
    Window window() const { return window_; }
    qrk::test::ChildProcess& viewer() { return *viewer_; }
    qrk::test::SimProcess& simulator() { return *simulator_; }
    const std::string& scratchFolder() const { return scratch_.path(); }

    // A picture of the window after `frames` more frames; empty on timeout.
    Screenshot screenshotAfterFrames(int frames = 2);

    // Frame after frame until one shows no reading (the sensor has stopped
    // sending); that frame's picture, or an empty one (with a test failure)
    // when the frames stop or the readings stay past `timeout`.
    Screenshot screenshotOnceReadingsGone(std::chrono::milliseconds timeout);

    // Focuses the window and types `keys` (xdotool key names) all at once;
    // true when xdotool succeeded. The keys are with the viewer when this
    // returns; they take effect in its next frame.
    bool pressKeys(const std::vector<std::string>& keys);

    // Resizes the window as a user's drag would and waits until frames of
    // the new size are on screen.
    bool resize(int width, int height);

    // `labels` drawn alone by the reference program in a window of this size
    // on the same server, beside the viewer's; empty (with a test failure)
    // when it shows nothing. Frame counting moves to the reference window.
    Screenshot renderLabelReference(int width, int height, const std::vector<Label>& labels);

    // Waits for the viewer to end and returns its exit status.
    std::optional<int> waitForViewerExit(std::chrono::milliseconds timeout = EXIT_TIMEOUT);

    // Stops the simulator and returns the commands it received, in order.
    std::vector<std::string> commandsReceivedBySimulator();

  private:
    ViewerOptions options_;
    ScratchFolder scratch_;
    XvfbServer xvfb_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<qrk::test::SimProcess> simulator_;
    std::unique_ptr<qrk::test::ChildProcess> viewer_;
    Window window_ = 0;
};

// Runs xdotool on `display` and returns its exit status (nothing on timeout).
std::optional<int> runXdotool(const std::string& display, const std::vector<std::string>& args);

// The viewer's environment for `display`: one rasteriser thread, no
// inherited URG_DEVICE.
qrk::test::SpawnOptions viewerSpawnOptions(const std::string& display,
                                           std::vector<std::string> arguments);

}  // namespace e2e
