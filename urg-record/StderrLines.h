// SPDX-License-Identifier: Apache-2.0
#pragma once

// Standard error as urg-record writes it: whole lines after the program's
// name, and on a terminal a status line kept below them, redrawn in place.
// Where standard error is no terminal (a file, a pipe, a journal) there is
// no status line and no control character: only the lines.

#include <cstdio>
#include <string>

namespace qrk::record {

class StderrLines {
  public:
    // `terminal`: whether standard error is one (isatty), as the program
    // finds it.
    explicit StderrLines(bool terminal) : terminal_(terminal) {}

    // One line: the status line, if shown, is taken away first and comes
    // back with the next status().
    void say(const std::string& line);
    // Shows `text` as the status line, cut to the terminal's width; nothing
    // when standard error is no terminal.
    void status(const std::string& text);
    // Takes the status line away.
    void clearStatus();

    bool terminal() const { return terminal_; }

  private:
    bool terminal_;
    bool statusShown_ = false;
};

}  // namespace qrk::record
