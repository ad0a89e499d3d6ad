// SPDX-License-Identifier: Apache-2.0
#pragma once

// The test's own connection to the virtual X server: finds the viewer's
// window, counts the frames it presents, reads its pixels and closes it the
// way a window manager would. Every wait is bounded and sleeps in poll() on
// the X connection, never in a fixed pause.

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Deadline.h"
#include "Screenshot.h"

// Xlib's own header stays out of the tests: its macros (None, Bool, Status)
// break other headers.
struct _XDisplay;

namespace e2e {

// An X window id.
using Window = unsigned long;

// What happened on the screen, in the order the server reported it.
struct ScreenEvent {
    enum Kind { Mapped, Unmapped, Destroyed, Drawn };
    Kind kind;
    Window window;  // the top-level window; for Drawn, the tracked one
};

struct WindowGeometry {
    int x = 0;  // position of the top-left corner on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

class XSession {
  public:
    explicit XSession(const std::string& display);
    ~XSession();

    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Waits until a top-level window whose name is exactly `title` is mapped.
    std::optional<Window> waitForWindow(const std::string& title,
                                        std::chrono::milliseconds timeout);

    // Starts counting the updates of `window`'s contents (one per buffer
    // swap of a GL window). Updates seen before this call are not counted.
    void trackFrames(Window window);

    // Updates of the tracked window counted since trackFrames.
    long framesSeen() const { return framesSeen_; }

    // Waits until `count` updates arrived after this call.
    bool waitForFrames(int count, std::chrono::milliseconds timeout);

    // Handles events until `condition` holds; false when it still does not
    // at the timeout.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    // The events seen so far. Tracking the root window records a Drawn
    // event for any drawing on the screen, so a window's drawing shows
    // between its Mapped and Unmapped events.
    const std::vector<ScreenEvent>& history() const { return history_; }

    Window rootWindow() const;

    // Waits until the server reports `window` with this size.
    bool waitForSize(Window window, int width, int height, std::chrono::milliseconds timeout);

    // The window's pixels; empty when it cannot be read (e.g. it is gone).
    Screenshot grab(Window window);

    std::optional<WindowGeometry> geometry(Window window);

    // Sends WM_DELETE_WINDOW, the close request of a window manager's close
    // button.
    void sendDeleteWindow(Window window);

  private:
    // Handles one event if one arrives before `deadline`; false at the deadline.
    bool handleNextEvent(const qrk::Deadline& deadline);
    std::optional<std::string> nameOf(Window window);

    struct SizeReport {
        Window window;
        int width;
        int height;
    };

    _XDisplay* display_ = nullptr;
    int damageEventBase_ = 0;
    unsigned long damage_ = 0;
    long framesSeen_ = 0;
    std::set<Window> mapped_;
    std::optional<SizeReport> lastConfigure_;
    std::vector<ScreenEvent> history_;
};

}  // namespace e2e
