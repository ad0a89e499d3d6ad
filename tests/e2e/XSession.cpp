// SPDX-License-Identifier: Apache-2.0
#include "XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace e2e {

namespace {

// Windows vanish under the test's feet (the viewer exits); Xlib's default
// handler would end the test process on the resulting BadWindow.
int ignoreXError(Display*, XErrorEvent*) {
    // Xlib ignores this value. Callers notice a failed request by the result of the call itself,
    // such as a null image or a zero status.
    return 0;
}

// Keeps the bits of `mask`, scaled to 0..255.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no lowest set bit, so the loop below would never find one.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    // For mask 0xF800 the shift is 11 and the maximum 31, so a field value of 31 gives 255 and 16
    // gives 16 * 255 / 31 = 131, rounded down.
    unsigned long value = (pixel & mask) >> shift;
    unsigned long maximum = mask >> shift;
    return static_cast<std::uint8_t>(value * 255 / maximum);
}

}  // namespace

XSession::XSession(const std::string& display) {
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        return;
    }
    int damageErrorBase = 0;
    // Frames are counted through DAMAGE events, so a server without the extension is treated as
    // not connected. Extension event numbers are assigned by the server, hence the base kept for
    // handleNextEvent().
    if (!XDamageQueryExtension(display_, &damageEventBase_, &damageErrorBase)) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
    // This mask on the root window reports mapping, unmapping, destruction and resizing of its
    // direct children. The XSync makes sure the server has taken it in before the caller starts a
    // program.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

XSession::~XSession() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

// Returning true means that one event was handled, not that it mattered, so callers test their
// condition again after each call. Xlib's own queue is checked before poll(), because events
// already read from the socket would no longer wake it.
bool XSession::handleNextEvent(const qrk::Deadline& deadline) {
    while (XPending(display_) == 0) {
        if (deadline.passed()) {
            return false;
        }
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        // An interrupting signal is no failure: the loop goes round and computes the remaining
        // time afresh.
        if (poll(&connection, 1, static_cast<int>(deadline.remaining().count())) < 0 &&
            errno != EINTR) {
            return false;
        }
    }
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == damageEventBase_ + XDamageNotify) {
        auto& notify = reinterpret_cast<XDamageNotifyEvent&>(event);
        // Events of a damage object that trackFrames() has since replaced may still be queued;
        // their id differs and they are not counted.
        if (notify.damage == damage_) {
            ++framesSeen_;
            history_.push_back({ScreenEvent::Drawn, notify.drawable});
            // The server reports only the change from undamaged to damaged. Without emptying the
            // region here, the next frame would bring no event.
            XDamageSubtract(display_, damage_, None, None);
        }
        return true;
    }
    switch (event.type) {
        case MapNotify:
            mapped_.insert(event.xmap.window);
            history_.push_back({ScreenEvent::Mapped, event.xmap.window});
            break;
        case UnmapNotify:
            mapped_.erase(event.xunmap.window);
            history_.push_back({ScreenEvent::Unmapped, event.xunmap.window});
            break;
        case DestroyNotify:
            // Erasing an id that an unmap event has already removed does nothing.
            mapped_.erase(event.xdestroywindow.window);
            history_.push_back({ScreenEvent::Destroyed, event.xdestroywindow.window});
            break;
        case ConfigureNotify:
            // Only the latest report is kept, whichever window it is for, so waitForSize()
            // compares the id as well.
            lastConfigure_ = SizeReport{event.xconfigure.window, event.xconfigure.width,
                                        event.xconfigure.height};
            break;
        default:
            break;
    }
    return true;
}

std::optional<std::string> XSession::nameOf(Window window) {
    char* name = nullptr;
    // The window may have gone since its id was stored; the call then fails and the window counts
    // as nameless.
    if (XFetchName(display_, window, &name) == 0 || name == nullptr) {
        return std::nullopt;
    }
    std::string text = name;
    XFree(name);
    return text;
}

std::optional<Window> XSession::waitForWindow(const std::string& title,
                                              std::chrono::milliseconds timeout) {
    const qrk::Deadline deadline = qrk::Deadline::after(timeout);
    // Windows mapped before the session began listening are found this way.
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // A child can vanish between the two queries, in which case this fails and it is
            // skipped. A later map event for a window found here changes nothing, as mapped_ is a
            // set.
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
                mapped_.insert(children[i]);
            }
        }
        XFree(children);
    }
    // Names are asked again after every event: an id can be reused by a new
    // client's window once the old one is gone.
    for (;;) {
        // nameOf() leaves mapped_ alone; only handleNextEvent() changes it, and that runs after
        // this loop has finished. A missing name never equals the title.
        for (Window window : mapped_) {
            if (nameOf(window) == title) {
                return window;
            }
        }
        if (!handleNextEvent(deadline)) {
            return std::nullopt;
        }
    }
}

void XSession::trackFrames(Window window) {
    // Zero means that no window has been tracked yet. There is one damage object per session, so
    // tracking a new window ends the tracking of the last.
    if (damage_ != 0) {
        XDamageDestroy(display_, damage_);
    }
    damage_ = XDamageCreate(display_, window, XDamageReportNonEmpty);
    // A new damage object starts out damaged; empty it, or the next drawing
    // would not be reported.
    XDamageSubtract(display_, damage_, None, None);
    XSync(display_, False);
    framesSeen_ = 0;
}

bool XSession::waitForFrames(int count, std::chrono::milliseconds timeout) {
    // The target is relative: with 7 frames seen, a count of 2 waits for the ninth.
    const long target = framesSeen_ + count;
    return waitUntil([&] { return framesSeen_ >= target; }, timeout);
}

bool XSession::waitUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout) {
    const qrk::Deadline deadline = qrk::Deadline::after(timeout);
    // The condition is tested before any event is handled, so one that already holds succeeds at
    // once. It is tested again only after an event, so it should depend on state that events
    // change.
    while (!condition()) {
        if (!handleNextEvent(deadline)) {
            return false;
        }
    }
    return true;
}

Window XSession::rootWindow() const {
    return DefaultRootWindow(display_);
}

bool XSession::waitForSize(Window window, int width, int height,
                           std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            // A size reported before this call also satisfies the wait, if no other report has
            // replaced it.
            return lastConfigure_ && lastConfigure_->window == window &&
                   lastConfigure_->width == width && lastConfigure_->height == height;
        },
        timeout);
}

Screenshot XSession::grab(Window window) {
    // XGetImage needs a rectangle inside the window, so the current size is asked first. If the
    // window shrinks or goes in between, the image is null and the result empty.
    std::optional<WindowGeometry> size = geometry(window);
    if (!size) {
        return {};
    }
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(size->width),
                              static_cast<unsigned>(size->height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    std::vector<Rgb> pixels;
    pixels.reserve(static_cast<std::size_t>(size->width * size->height));
    // Pixels are stored row by row from the top, so in a window 600 wide the pixel at x 2, y 1 has
    // index 602.
    for (int y = 0; y < size->height; ++y) {
        for (int x = 0; x < size->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            pixels.push_back({channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                              channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return Screenshot(size->width, size->height, std::move(pixels));
}

std::optional<WindowGeometry> XSession::geometry(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) {
        return std::nullopt;
    }
    ::Window child = 0;
    WindowGeometry result{0, 0, attributes.width, attributes.height};
    // The attributes give a position relative to the parent, which need not be the root.
    // Translating the window's own corner to the root gives the place on the screen.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &result.x, &result.y,
                          &child);
    return result;
}

void XSession::sendDeleteWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. The flush sends it now; it would otherwise wait in Xlib's buffer for a later call.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

}  // namespace e2e
