// SPDX-License-Identifier: Apache-2.0
#pragma once

// A whole recording session, from the output's check to the files' close:
// connects to the sensor, reads what it says about itself, starts the
// stream, writes every scan as the library hands it over (its own thread
// reads the line meanwhile), tells events on standard error as they happen,
// answers the signals, then stops the stream (QT) and closes the files.

#include "RecordCommandLine.h"
#include "StderrLines.h"
#include "StopSignals.h"

namespace qrk::record {

// The program's exit statuses.
constexpr int EXIT_RECORDED = 0;      // ended by a signal or --duration, files complete
constexpr int EXIT_NOT_RECORDED = 1;  // the sensor or the output could not be had
constexpr int EXIT_BAD_USAGE = 2;     // the command line is wrong
constexpr int EXIT_SENSOR_ENDED = 3;  // link lost, no more scans, laser not confirmed off
constexpr int EXIT_WRITE_FAILED = 4;  // a file could not be written (disk full)

// Records as `plan` says; `signals` must have been opened before any thread
// started. Blocks until the session ends; returns the exit status.
int recordSession(const RecordPlan& plan, programs::StopSignals& signals, StderrLines& lines);

}  // namespace qrk::record
