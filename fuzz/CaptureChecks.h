// SPDX-License-Identifier: Apache-2.0
#pragma once

// What every capture of a fuzzed scan stream must do, whatever the sensor
// sent: come back within its bound on the virtual clock, hand out a whole
// scan or fail with a cause, keep the link's buffer bounded, and give time
// stamps that are never negative (see checkStamp in the source).

#include "ScriptedLine.h"
#include "SensorSession.h"

namespace fuzz {

class CaptureChecks {
  public:
    // `line` and `session` must outlive the checks.
    CaptureChecks(ScriptedLine& line, qrk::SensorSession& session)
        : line_(line), session_(session) {}

    // Runs one capture() and aborts when it breaks a property.
    void capture();

  private:
    void checkStamp(long stampMs);

    ScriptedLine& line_;
    qrk::SensorSession& session_;
    bool lost_ = false;
    bool haveStamp_ = false;
    long lastStampMs_ = 0;  // of the scan captured last
};

// Plays the rest of `script` on `line`, a capture for each Capture step,
// then captures until the stream has failed twice in a row (a few at most).
void playScanSteps(ScriptReader& script, ScriptedLine& line, qrk::SensorSession& session);

}  // namespace fuzz
