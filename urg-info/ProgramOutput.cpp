// SPDX-License-Identifier: Apache-2.0
#include "ProgramOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "OutsideText.h"

namespace qrk::info {

void sayOnStderr(const std::string& text) {
    std::fprintf(stderr, "%s%s\n", MESSAGE_PREFIX, programs::escapedText(text).c_str());
}

bool printLine(const std::string& line, const char* what) {
    // Output is buffered, so a full disk may show only at the flush; it is therefore tested as
    // well.
    if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) == EOF ||
        std::fflush(stdout) != 0) {
        // Saved at once, because building and printing the message may change errno.
        const int error = errno;
        sayOnStderr(std::string("cannot write ") + what + ": " + std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace qrk::info
