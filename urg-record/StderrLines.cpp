// SPDX-License-Identifier: Apache-2.0
#include "StderrLines.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "OutsideText.h"
#include "RecordTexts.h"

namespace qrk::record {

namespace {

// Back to the line's start and erase it (ANSI, understood by every terminal
// emulator in use).
constexpr char ERASE_LINE[] = "\r\033[K";

// Columns the status line may take: one less than the terminal's width, so
// that the cursor never wraps to the next line; no limit when unknown.
std::size_t statusWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) {
        return std::string::npos;
    }
    return static_cast<std::size_t>(size.ws_col) - 1;
}

}  // namespace

void StderrLines::say(const std::string& line) {
    if (statusShown_) {
        std::fputs(ERASE_LINE, stderr);
        statusShown_ = false;
    }
    // A line may hold what the sensor sent (a failure's text): escaped.
    std::fprintf(stderr, "%s%s\n", MESSAGE_PREFIX, programs::escapedText(line).c_str());
}

void StderrLines::status(const std::string& text) {
    if (!terminal_) {
        return;
    }
    std::string shown = MESSAGE_PREFIX + text;
    const std::size_t width = statusWidth();
    if (shown.size() > width) {
        shown.resize(width);
    }
    std::fprintf(stderr, "%s%s", ERASE_LINE, shown.c_str());
    statusShown_ = true;
}

void StderrLines::clearStatus() {
    if (statusShown_) {
        std::fputs(ERASE_LINE, stderr);
        statusShown_ = false;
    }
}

}  // namespace qrk::record
