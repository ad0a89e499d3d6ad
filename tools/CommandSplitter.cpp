// SPDX-License-Identifier: Apache-2.0
#include "CommandSplitter.h"

namespace qrk::sim {

namespace {

// Buffers incoming bytes and hands out complete lines. append() stores terminators along with the
// text and discards overlong lines as they arrive; next() then cuts at the first terminator.
constexpr std::string_view TERMINATORS = "\r\n";

}  // namespace

void CommandSplitter::append(std::string_view bytes) {
    for (char byte : bytes) {
        bool terminator = TERMINATORS.find(byte) != std::string_view::npos;
        if (droppingLongLine_) {
            droppingLongLine_ = !terminator;
            continue;
        }
        pending_ += byte;
        lineBytes_ = terminator ? 0 : lineBytes_ + 1;
        if (lineBytes_ > MAX_COMMAND_BYTES) {
            // Removes only the unfinished line: with "QT\n" and 257 more bytes pending, it erases
            // from 260 - 257 = 3.
            pending_.erase(pending_.size() - lineBytes_);
            lineBytes_ = 0;
            droppingLongLine_ = true;
        }
    }
}

std::optional<std::string> CommandSplitter::next() {
    while (true) {
        std::size_t end = pending_.find_first_of(TERMINATORS);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string command = pending_.substr(0, end);
        // "VV\r\n" leaves "\n" here, which the next turn skips as empty.
        pending_.erase(0, end + 1);
        if (!command.empty()) {
            return command;
        }
    }
}

}  // namespace qrk::sim
