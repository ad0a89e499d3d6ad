// SPDX-License-Identifier: Apache-2.0
#include "XvfbServer.h"

#include <chrono>

namespace e2e {

namespace {

// Wide enough for a window of the viewer and a reference window beside it.
constexpr char SCREEN_GEOMETRY[] = "2048x1024x24";
constexpr std::chrono::seconds START_TIMEOUT{10};

}  // namespace

XvfbServer::XvfbServer() {
    // -displayfd 1: the server picks a free display and prints its number on
    // standard output once it accepts connections.
    server_ = std::make_unique<qrk::test::ChildProcess>(qrk::test::SpawnOptions{
        {"Xvfb", "-displayfd", "1", "-screen", "0", SCREEN_GEOMETRY, "-nolisten", "tcp"},
        {},
        {},
        {}});
    if (std::optional<std::string> number = server_->readStdoutLine(START_TIMEOUT)) {
        display_ = ":" + *number;
    }
}

std::string XvfbServer::error() const {
    return display_.empty() ? "Xvfb did not report a display: " + server_->stderrText() : "";
}

}  // namespace e2e
