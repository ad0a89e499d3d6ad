// SPDX-License-Identifier: Apache-2.0
#pragma once

// urg-info --watch: the link's health at a glance, once a second, while the
// sensor streams.

#include <chrono>
#include <optional>
#include <string>

#include <urg/StreamDescription.h>

namespace qrk::info {

struct WatchOptions {
    std::string device;
    bool json = false;  // JSON lines for programs instead of lines for people
    std::optional<std::chrono::milliseconds> duration;  // nothing: until a stop signal
    StepContent content = StepContent::Distance;        // what each step of the stream carries
};

// Opens the sensor on `options.device` as the viewer does, asks its status
// (II), starts the stream of `options.content` and prints startLines(), then a line each second
// of the stream (the last one shorter when the watch ends between two), until
// the duration has passed, a stop signal has come (SIGINT, SIGTERM, SIGHUP) or the link
// is lost; then stops the stream (QT), asks the status again (II may not be
// asked while a stream runs), closes the sensor and prints the summary.
// A stretch without scans is said once on standard error, with the library's
// line, and watched on. Returns 0 when nothing was lost or damaged and the
// stream never failed, else EXIT_NOT_ASKED (also, with one line on standard
// error, when the sensor cannot be asked or the lines cannot be written).
int watchLink(const WatchOptions& options);

}  // namespace qrk::info
