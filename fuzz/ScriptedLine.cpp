// SPDX-License-Identifier: Apache-2.0
#include "ScriptedLine.h"

#include <chrono>

#include "FakeSensorReplies.h"
#include "FuzzSupport.h"
#include "ScipCodec.h"

namespace fuzz {

namespace {

using std::chrono::milliseconds;

// Keeps the low 24 bits, 0 to 16777215.
constexpr std::uint32_t TIMESTAMP_MASK = (1u << 24) - 1;

// Index of `command` in ANSWERED_COMMANDS (an MD request of any range
// counts as MD); COMMAND_COUNT when it is none of them.
std::size_t answeredIndex(const std::string& command) {
    // Names must match whole, except that MD matches as a prefix: "MD0044072501000" counts, "QT1"
    // does not.
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
        const std::string name = ANSWERED_COMMANDS[i];
        if (command == name || (name == "MD" && command.rfind(name, 0) == 0)) {
            return i;
        }
    }
    return COMMAND_COUNT;
}

}  // namespace

// The reply callback holds this object's address, so the object must stay where it was built;
// copying is deleted.
ScriptedLine::ScriptedLine(std::uint8_t setup)
    : sim_((setup & SETUP_C270) != 0 ? "C270" : "A240", (setup & SETUP_SCIP1) != 0) {
    qrk::scip::ScanRequest request;
    request.startStep = sim_.model().firstStep;
    request.endStep = sim_.model().lastStep;
    std::string command = qrk::scip::streamCommand(request);
    echo_ = command.substr(0, command.size() - 1);
    // Both ends count: steps 44 to 725 make 682.
    stepCount_ = sim_.model().lastStep - sim_.model().firstStep + 1;
    sensor.respondWith([this](const std::string& command) { answer(command); });
}

milliseconds ScriptedLine::sinceStart() const {
    return std::chrono::duration_cast<milliseconds>(clock.now() - start_);
}

// Only the first piece waits for the gap. In pieces of 7, 16 bytes go out as 7, 7 and 2. Empty
// input skips the loop, so its piece size of 0 does no harm.
void ScriptedLine::deliver(milliseconds gap, const std::string& bytes, std::uint8_t pieceBytes) {
    const std::size_t piece = pieceBytes == 0 ? bytes.size() : pieceBytes;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        sensor.deliverAfter(at == 0 ? gap : milliseconds(0), bytes.substr(at, piece));
    }
}

void ScriptedLine::answer(const std::string& command) {
    const std::size_t index = answeredIndex(command);
    if (index == COMMAND_COUNT) {
        return;  // checkCommands() reports it
    }
    // The simulator hears every command, whatever reaches the line, so that
    // its state follows the client's.
    const std::string real = sim_.respond(command, sinceStart());
    // Answers are used in script order, but the last one stays and serves every later repeat. With
    // Silence then Real queued, the first command gets nothing and all later ones the real reply.
    // An empty queue means the real reply without delay.
    std::deque<Answer>& queue = answers_[index];
    Answer chosen = queue.empty() ? Answer{} : queue.front();
    if (queue.size() > 1) {
        queue.pop_front();
    }
    switch (chosen.kind) {
        case AnswerKind::Real:
        case AnswerKind::RealInPieces:
            // For Real the piece size is still 0, so the reply goes out whole.
            deliver(chosen.delay, real, chosen.pieceBytes);
            break;
        case AnswerKind::Bytes:
            deliver(chosen.delay, chosen.bytes, 0);
            break;
        case AnswerKind::Silence:
            break;
        case AnswerKind::HangUp:
            sensor.hangUp();
            break;
    }
}

// Each case must read exactly the operands the script writer put down for its step, in the same
// order; otherwise every later step would be read from the wrong place.
void ScriptedLine::play(Step step, ScriptReader& script) {
    switch (step) {
        case Step::Bytes: {
            // Read in a statement of its own because C++ leaves the order of evaluating call
            // arguments open, and the gap must be read before the bytes.
            milliseconds gap(script.gapMs());
            deliver(gap, script.bytes(), 0);
            break;
        }
        case Step::SimScan: {
            milliseconds gap(script.gapMs());
            // Read before asking for a scan, so the operands are consumed even when the simulator
            // has none to send.
            std::uint8_t pieceBytes = script.u8();
            if (std::optional<std::string> scan = sim_.nextScan()) {
                deliver(gap, *scan, pieceBytes);
            }
            break;
        }
        case Step::StampedScan: {
            milliseconds gap(script.gapMs());
            const long rawMs = static_cast<long>(script.u24() & TIMESTAMP_MASK);
            std::vector<long> rangesMm(static_cast<std::size_t>(stepCount_));
            for (std::size_t i = 0; i < rangesMm.size(); ++i) {
                // Ranges vary with the step and the stamp and stay below LARGEST_RANGE_MM: stamp
                // 20 gives 20, 21, 22 and so on.
                rangesMm[i] = static_cast<long>((i + static_cast<std::size_t>(rawMs)) %
                                                qrk::scip::LARGEST_RANGE_MM);
            }
            deliver(gap, qrk::test::scanReply(echo_, rawMs, rangesMm), 0);
            break;
        }
        case Step::DamagedScan: {
            milliseconds gap(script.gapMs());
            // Any offset is usable, since it is taken modulo the scan's size; a byte equal to the
            // one it replaces leaves the scan intact.
            const std::uint16_t offset = script.u16();
            const std::uint8_t byte = script.u8();
            if (std::optional<std::string> scan = sim_.nextScan()) {
                (*scan)[offset % scan->size()] = static_cast<char>(byte);
                deliver(gap, *scan, 0);
            }
            break;
        }
        case Step::Capture:
            break;
        case Step::HangUp:
            sensor.hangUp();
            break;
        case Step::Idle:
            // Time passes without a delivery, as when the caller is busy elsewhere.
            clock.advance(milliseconds(script.gapMs()));
            break;
        case Step::Answer: {
            // The remainder turns any byte into a valid index, so arbitrary fuzz input still names
            // a command; the answer kind is treated likewise.
            const std::uint8_t command = script.u8() % COMMAND_COUNT;
            Answer answer;
            answer.kind = static_cast<AnswerKind>(script.u8() % ANSWER_KIND_COUNT);
            answer.delay = milliseconds(script.gapMs());
            // Only these two kinds carry a further operand, so the others must read nothing more.
            if (answer.kind == AnswerKind::RealInPieces) {
                answer.pieceBytes = script.u8();
            } else if (answer.kind == AnswerKind::Bytes) {
                answer.bytes = script.bytes();
            }
            answers_[command].push_back(std::move(answer));
            break;
        }
    }
}

// answer() stays silent on an unknown command, so it surfaces only when the caller runs this check
// over the recorded commands.
void ScriptedLine::checkCommands() const {
    for (const std::string& command : sensor.commands()) {
        FUZZ_CHECK(answeredIndex(command) != COMMAND_COUNT);
    }
}

}  // namespace fuzz
