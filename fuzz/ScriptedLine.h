// SPDX-License-Identifier: Apache-2.0
#pragma once

// The in-memory line of the fuzz targets over the library's conversation:
// the fake byte stream with its virtual clock, for a session to run on, and
// a simulated sensor that plays a script's steps on the line and answers the
// commands written to it as the script says.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "FakeByteStream.h"
#include "FakeClock.h"
#include "SensorScript.h"
#include "SimSensor.h"

namespace fuzz {

class ScriptedLine {
  public:
    // `setup`: the script's first byte (see SensorScript.h).
    explicit ScriptedLine(std::uint8_t setup);
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    // Plays `step`, reading its operands from `script`; Capture is the
    // caller's and does nothing here.
    void play(Step step, ScriptReader& script);

    // Checks that every command written so far is QT, SCIP2.0, PP or an MD
    // request; aborts otherwise.
    void checkCommands() const;

    qrk::test::FakeClock clock;
    qrk::test::FakeByteStream sensor{clock};

  private:
    struct Answer {
        AnswerKind kind = AnswerKind::Real;
        std::chrono::milliseconds delay{0};
        std::uint8_t pieceBytes = 0;
        std::string bytes;
    };

    void answer(const std::string& command);
    void deliver(std::chrono::milliseconds gap, const std::string& bytes, std::uint8_t pieceBytes);
    std::chrono::milliseconds sinceStart() const;

    const qrk::Clock::TimePoint start_ = clock.now();
    SimSensor sim_;
    std::string echo_;  // of the stream over the whole field, as the library asks for it
    int stepCount_;
    std::deque<Answer> answers_[COMMAND_COUNT];
};

}  // namespace fuzz
