// SPDX-License-Identifier: Apache-2.0
#pragma once

// Text as lines: a program's output, and a text file that another process is
// writing (urg-sim's --log).

#include <chrono>
#include <string>
#include <vector>

namespace qrk::test {

// The lines of `text` without their LFs; a last line without one counts too.
std::vector<std::string> splitLines(const std::string& text);

// The file's lines, as splitLines gives them; empty when it cannot be read.
std::vector<std::string> readLines(const std::string& path);

// Waits up to `timeout` until the file at `path` has a line equal to `line`,
// woken by the file's changes (inotify), not by polling. True when it has.
bool waitForLine(const std::string& path, const std::string& line,
                 std::chrono::milliseconds timeout);

// As waitForLine, until the file has `count` lines at least.
bool waitForLineCount(const std::string& path, std::size_t count,
                      std::chrono::milliseconds timeout);

}  // namespace qrk::test
