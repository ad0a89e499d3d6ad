// SPDX-License-Identifier: Apache-2.0
#pragma once

// What every mode of urg-info shares on its way out: the exit statuses, the
// one-line messages on standard error and a checked standard output.

#include <string>

namespace qrk::info {

// Every message on standard error begins with the program's name.
constexpr char MESSAGE_PREFIX[] = "urg-info: ";

// The sensor could not be asked, the output could not be written, or a
// watch saw scans lost or replies damaged.
constexpr int EXIT_NOT_ASKED = 1;
constexpr int EXIT_BAD_USAGE = 2;

// Writes "urg-info: TEXT" and a LF to standard error, TEXT escaped
// (programs/OutsideText.h): it may hold what a sensor sent.
void sayOnStderr(const std::string& text);

// Writes `line` and a LF to standard output and flushes it, so that a
// program reading a pipe has each line as it is made. False when it cannot
// be written, with "cannot write WHAT: " and the cause said on standard
// error (`what`: "the report").
bool printLine(const std::string& line, const char* what);

}  // namespace qrk::info
