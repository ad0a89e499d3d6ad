// SPDX-License-Identifier: Apache-2.0
#pragma once

// Cuts the bytes a client sends into commands. LF, CR and CR+LF all end a
// command; empty lines (the LF of a CR+LF among them) are no commands.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qrk::sim {

class CommandSplitter {
  public:
    // Longest command kept: a SCIP command with its tag is under 40 bytes. A
    // longer line is dropped up to its terminator, so a client that never ends
    // a line cannot make the buffer grow without bound.
    static constexpr std::size_t MAX_COMMAND_BYTES = 256;

    // Adds bytes as they arrive, split anywhere.
    void append(std::string_view bytes);

    // The next complete command without its terminator, or nothing yet.
    std::optional<std::string> next();

    // Forgets everything not yet taken, a command half received included.
    void clear() { *this = CommandSplitter(); }

  private:
    std::string pending_;
    std::size_t lineBytes_ = 0;  // bytes of the unfinished command at the end of pending_
    bool droppingLongLine_ = false;
};

}  // namespace qrk::sim
