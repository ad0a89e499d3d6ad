// SPDX-License-Identifier: Apache-2.0
#pragma once

// The input of the fuzz targets over the library's conversation with a
// sensor: a script of what the "sensor" sends, in which pieces and after
// which gaps, and how it answers each command. The targets read it; the seed
// corpus writes it. Every byte string is a valid script: a step is its first
// byte modulo STEP_COUNT, and operands past the end read as zero.
//
// The first byte sets the sensor up: bit 0 picks the class (0: A240, 1:
// C270), bit 1 boots it in SCIP 1.1 (the connect target only).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

constexpr std::uint8_t SETUP_C270 = 1;
constexpr std::uint8_t SETUP_SCIP1 = 2;

enum class Step : std::uint8_t {
    Bytes,        // u16 gap ms, u16 length, bytes: arrive after the gap
    SimScan,      // u16 gap ms, u8 piece bytes (0: whole): the simulator's next scan
    StampedScan,  // u16 gap ms, u24 raw time stamp: a good scan with that stamp
    DamagedScan,  // u16 gap ms, u16 offset, u8 byte: the simulator's next scan, one byte changed
    Capture,      // capture() now; the connect target connects at its first one
    HangUp,       // the line hangs up once what is queued has been read
    Idle,         // u16 ms: the caller is busy, the clock moves on
    Answer,       // u8 command, u8 kind, u16 delay ms, operands of the kind: see AnswerKind
};
constexpr std::uint8_t STEP_COUNT = 8;

// The commands whose answers a script sets, in the order of Answer's u8
// operand (modulo COMMAND_COUNT).
constexpr const char* ANSWERED_COMMANDS[] = {"QT", "SCIP2.0", "PP", "MD"};
constexpr std::uint8_t COMMAND_COUNT = 4;

// How the sensor answers the next such command (the last one set stays for
// the ones after it). Without one, the simulator's reply comes at once.
enum class AnswerKind : std::uint8_t {
    Real,          // the simulator's reply, after the delay
    RealInPieces,  // u8 piece bytes: the same, cut into pieces
    Bytes,         // u16 length, bytes: these instead, after the delay
    Silence,       // nothing
    HangUp,        // the line hangs up instead
};
constexpr std::uint8_t ANSWER_KIND_COUNT = 5;

// Gaps and delays longer than this only make the same silence longer.
constexpr std::uint16_t MAX_GAP_MS = 1000;
// Steps of one input; more would only make one run slower.
constexpr int MAX_STEPS = 128;

class ScriptReader {
  public:
    ScriptReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return at_ >= size_; }
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    // Little-endian: low byte first.
    std::uint16_t u16() {
        std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | u8() << 8);
    }
    std::uint32_t u24() {
        std::uint32_t low = u16();
        return low | static_cast<std::uint32_t>(u8()) << 16;
    }
    // A gap or delay in milliseconds, 0..MAX_GAP_MS.
    std::uint16_t gapMs() { return static_cast<std::uint16_t>(u16() % (MAX_GAP_MS + 1)); }
    // A u16 length, then that many bytes (fewer at the end of the input).
    std::string bytes() {
        std::size_t length = u16();
        std::size_t available = size_ - at_;
        length = length < available ? length : available;
        std::string text(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return text;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Builds a script, for the seed corpus.
class ScriptWriter {
  public:
    explicit ScriptWriter(std::uint8_t setup) { u8(setup); }

    ScriptWriter& step(Step step) { return u8(static_cast<std::uint8_t>(step)); }
    ScriptWriter& u8(std::uint8_t value) {
        text_ += static_cast<char>(value);
        return *this;
    }
    ScriptWriter& u16(std::uint16_t value) { return u8(value & 0xFF).u8(value >> 8); }
    ScriptWriter& u24(std::uint32_t value) {
        return u16(static_cast<std::uint16_t>(value & 0xFFFF)).u8((value >> 16) & 0xFF);
    }
    // Bytes longer than a u16 holds are cut.
    ScriptWriter& bytes(std::string_view bytes) {
        std::string_view kept = bytes.substr(0, UINT16_MAX);
        u16(static_cast<std::uint16_t>(kept.size()));
        text_ += kept;
        return *this;
    }

    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

}  // namespace fuzz
