// SPDX-License-Identifier: Apache-2.0
#include "ScriptSeeds.h"

#include <chrono>
#include <cstdint>

#include "ScipCodec.h"
#include "SensorScript.h"
#include "SimSensor.h"

namespace fuzz {

namespace {

using std::chrono::milliseconds;

// One more than the largest stamp a 24-bit operand can hold, so 16777215 is followed by 0.
constexpr std::uint32_t CLOCK_RANGE_MS = 1u << 24;
// 16777186; the next stamp, 20, lies 50 ms further on when counted across the wrap (30 + 20).
constexpr std::uint32_t BEFORE_WRAP_MS = CLOCK_RANGE_MS - 30;
constexpr std::uint32_t AFTER_WRAP_MS = 20;
// Stepping from here back to 100 is no plausible wrap: modulo the clock range it would be a jump
// of 11777316 ms.
constexpr std::uint32_t BEFORE_RESET_MS = 5000000;
constexpr std::uint32_t AFTER_RESET_MS = 100;
constexpr std::uint16_t PERIOD_GAP_MS = 25;
constexpr std::uint8_t PIECE_BYTES = 7;
constexpr int SCANS = 3;
// A data byte of the first line after the time stamp, changed to one the
// encoding never sends.
constexpr std::uint16_t DAMAGED_OFFSET = 40;
constexpr std::uint8_t DAMAGE_BYTE = 'x';
constexpr std::uint16_t BUSY_CALLER_MS = 200;
// Answers that come late, in small pieces; PP nearly at its time-out.
constexpr milliseconds SLOW_ANSWER(60);
constexpr std::uint8_t SLOW_PIECE_BYTES = 16;
constexpr milliseconds SLOW_PARAMETERS(350);
constexpr milliseconds SECOND_STOP_ANSWER(10);

// The script stores a delay in 16 bits, so one above 65535 ms would lose its high bits; the
// longest here is 350.
std::uint16_t toU16(milliseconds delay) {
    return static_cast<std::uint16_t>(delay.count());
}

// Returns the writer, so a call can wrap a chain of operands or another capture.
ScriptWriter& capture(ScriptWriter& script) {
    return script.step(Step::Capture);
}

// Writes the operands in the order ScriptedLine::play reads them. For RealInPieces the caller must
// append the piece size, and for Bytes the bytes, or the reader would take the next step's bytes
// for them.
ScriptWriter& answer(ScriptWriter& script, std::uint8_t command, AnswerKind kind,
                     milliseconds delay) {
    return script.step(Step::Answer)
        .u8(command)
        .u8(static_cast<std::uint8_t>(kind))
        .u16(toU16(delay));
}

// After the stream runs: its scans whole and in pieces, damage, a wrap and a
// reset of the sensor clock, the caller busy, then a hang-up.
void streamSteps(ScriptWriter& script) {
    // The last operand is the piece size; 0 delivers the scan whole.
    for (int i = 0; i < SCANS; ++i) {
        capture(script.step(Step::SimScan).u16(PERIOD_GAP_MS).u8(0));
    }
    capture(script.step(Step::SimScan).u16(PERIOD_GAP_MS).u8(PIECE_BYTES));
    // No capture follows the damaged scan, so the next one meets it first, with an intact scan
    // behind it.
    script.step(Step::DamagedScan).u16(PERIOD_GAP_MS).u16(DAMAGED_OFFSET).u8(DAMAGE_BYTE);
    capture(script.step(Step::SimScan).u16(PERIOD_GAP_MS).u8(0));
    for (std::uint32_t stampMs : {BEFORE_WRAP_MS, AFTER_WRAP_MS, BEFORE_RESET_MS, AFTER_RESET_MS}) {
        capture(script.step(Step::StampedScan).u16(PERIOD_GAP_MS).u24(stampMs));
    }
    script.step(Step::Idle).u16(BUSY_CALLER_MS);
    capture(script.step(Step::SimScan).u16(0).u8(0));
    // The second capture starts on a line whose hang-up an earlier capture has already met.
    capture(capture(script.step(Step::HangUp)));
}

// A stream's replies as the simulator sends them: its acknowledgement,
// then its scans.
std::vector<std::string> streamReplies(const char* className) {
    SimSensor sim(className, false);
    qrk::scip::ScanRequest request;
    request.startStep = sim.model().firstStep;
    request.endStep = sim.model().lastStep;
    std::string command = qrk::scip::streamCommand(request);
    command.pop_back();  // its LF
    std::vector<std::string> replies = {sim.respond(command, milliseconds(0))};
    // A missing scan becomes an empty string, so the result has SCANS + 1 entries, the
    // acknowledgement first.
    for (int i = 0; i < SCANS; ++i) {
        replies.push_back(sim.nextScan().value_or(std::string()));
    }
    return replies;
}

}  // namespace

// Makes 18 seeds: for both classes, four scripts in each of two boot modes, plus one raw stream.
// Names join class, boot mode and scenario, as in "A240-scip1-session".
std::vector<std::pair<std::string, std::string>> scriptSeeds() {
    // Indices into ANSWERED_COMMANDS.
    constexpr std::uint8_t QT = 0;
    constexpr std::uint8_t SCIP2 = 1;
    constexpr std::uint8_t PP = 2;
    constexpr std::uint8_t MD = 3;
    std::vector<std::pair<std::string, std::string>> seeds;
    for (const char* className : {"A240", "C270"}) {
        const std::uint8_t c270 = std::string(className) == "C270" ? SETUP_C270 : 0;
        for (std::uint8_t boot : {std::uint8_t(0), SETUP_SCIP1}) {
            const std::string prefix = std::string(className) + (boot != 0 ? "-scip1-" : "-");
            const std::uint8_t setup = c270 | boot;

            // With no Answer steps, ScriptedLine answers each command at once with the simulator's
            // reply.
            ScriptWriter plain(setup);
            capture(plain);
            streamSteps(plain);
            seeds.emplace_back(prefix + "session", plain.text());

            ScriptWriter slow(setup);
            for (std::uint8_t command : {QT, SCIP2, MD}) {
                // A single queued answer is never used up, so it also holds when the command is
                // repeated.
                answer(slow, command, AnswerKind::RealInPieces, SLOW_ANSWER).u8(SLOW_PIECE_BYTES);
            }
            answer(slow, PP, AnswerKind::Real, SLOW_PARAMETERS);
            capture(slow);
            streamSteps(slow);
            seeds.emplace_back(prefix + "slow-answers", slow.text());

            ScriptWriter stale(setup);
            std::string running;
            for (const std::string& reply : streamReplies(className)) {
                running += reply;
            }
            // The acknowledgement and scans go out joined as one delivery, like output of a stream
            // nobody stopped.
            stale.step(Step::Bytes).u16(0).bytes(running);
            // The first QT gets nothing; the second and later ones get the real reply after 10 ms,
            // as the last queued answer stays.
            answer(stale, QT, AnswerKind::Silence, milliseconds(0));
            answer(stale, QT, AnswerKind::Real, SECOND_STOP_ANSWER);
            capture(stale);
            streamSteps(stale);
            seeds.emplace_back(prefix + "stale-stream", stale.text());

            ScriptWriter mute(setup);
            answer(mute, QT, AnswerKind::Silence, milliseconds(0));
            answer(mute, SCIP2, AnswerKind::Silence, milliseconds(0));
            answer(mute, PP, AnswerKind::HangUp, milliseconds(0));
            capture(mute);
            seeds.emplace_back(prefix + "mute-then-unplugged", mute.text());
        }

        // These replies arrive as plain bytes rather than SimScan steps, and the boot mode is not
        // varied.
        ScriptWriter raw(c270);
        for (const std::string& reply : streamReplies(className)) {
            capture(raw.step(Step::Bytes).u16(PERIOD_GAP_MS).bytes(reply));
        }
        seeds.emplace_back(std::string(className) + "-raw-stream", raw.text());
    }
    return seeds;
}

}  // namespace fuzz
