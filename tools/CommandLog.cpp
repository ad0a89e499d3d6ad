// SPDX-License-Identifier: Apache-2.0
#include "CommandLog.h"

#include <cerrno>
#include <cstring>

namespace qrk::sim {

// Opens a log file and appends commands to it; the object owns the stream, and the `e` mode keeps
// it from being inherited by executed programs.
SimResult<CommandLog> CommandLog::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        return failed(SimFailure::BadFile, path + ": " + std::strerror(errno));
    }
    return CommandLog(file);
}

void CommandLog::record(std::string_view command) {
    // Written by length, as a string_view need not be null-terminated.
    std::fwrite(command.data(), 1, command.size(), file_.get());
    std::fputc('\n', file_.get());
    std::fflush(file_.get());
}

}  // namespace qrk::sim
