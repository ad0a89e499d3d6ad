// SPDX-License-Identifier: Apache-2.0
#include "FaultInjector.h"

#include <vector>

#include "Mix64.h"
#include "ScipCodec.h"

namespace qrk::sim {

namespace {

// Scan reply lines: echo, status, time stamp, then the data lines.
constexpr std::size_t FIRST_DATA_LINE = 3;
// A data line ends in its sum byte and a LF.
constexpr std::size_t LINE_END_BYTES = 2;
// The characters of the value encoding: a changed byte stays one of them.
constexpr int ENCODING_CHARS = 1 << scip::BITS_PER_CHAR;
constexpr char FIRST_PRINTABLE = 0x20;
constexpr int PRINTABLE_CHARS = 0x7F - FIRST_PRINTABLE;
// One garbage byte in this many is a LF, so stray line ends get in the way too.
constexpr int LF_EVERY = 8;

// Offsets of the first byte of every line of `reply`.
std::vector<std::size_t> lineStarts(const std::string& reply) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = reply.find(scip::LF); at != std::string::npos && at + 1 < reply.size();
         at = reply.find(scip::LF, at + 1)) {
        starts.push_back(at + 1);
    }
    return starts;
}

}  // namespace

FaultInjector::FaultInjector(const FaultPlan& plan, std::uint64_t seed)
    : plan_(plan), seed_(seed) {}

std::uint64_t FaultInjector::draw(Dice dice, std::uint64_t number, std::uint64_t part) const {
    return mix64(seed_ ^ mix64(static_cast<std::uint64_t>(dice) ^ mix64(number ^ mix64(part))));
}

double FaultInjector::roll(Dice dice, std::uint64_t number) const {
    constexpr double TWO_TO_MINUS_53 = 1.0 / 9007199254740992.0;
    return static_cast<double>(draw(dice, number) >> 11) * TWO_TO_MINUS_53;
}

std::uint64_t FaultInjector::pick(Dice dice, std::uint64_t number, std::uint64_t choices) const {
    return draw(dice, number) % choices;
}

std::string FaultInjector::garbage(std::uint64_t replyNumber) const {
    std::uint64_t length = 1 + pick(Dice::GarbageLength, replyNumber, MAX_GARBAGE_BYTES);
    std::string bytes;
    for (std::uint64_t i = 0; i < length; ++i) {
        std::uint64_t x = draw(Dice::GarbageByte, replyNumber, i);
        bytes += x % LF_EVERY == 0
                     ? scip::LF
                     : static_cast<char>(FIRST_PRINTABLE + (x >> 8) % PRINTABLE_CHARS);
    }
    return bytes;
}

void FaultInjector::changeDataByte(char& byte, std::uint64_t scanNumber) const {
    // Another character of the encoding: 1 to ENCODING_CHARS - 1 places on, so
    // the value changes by less than a whole turn of the sum and the line's
    // sum can never match again.
    int place = byte - scip::ENCODING_OFFSET;
    int shift = 1 + static_cast<int>(pick(Dice::BadSumValue, scanNumber, ENCODING_CHARS - 1));
    byte = static_cast<char>(scip::ENCODING_OFFSET + (place + shift) % ENCODING_CHARS);
}

bool FaultInjector::dropsStreamScan(long scanOfStream) const {
    return plan_.dropEveryScans && scanOfStream % *plan_.dropEveryScans == 0;
}

bool FaultInjector::reached(const std::optional<long>& scans) const {
    return scans && scanReplies_ >= static_cast<std::uint64_t>(*scans);
}

std::string FaultInjector::shape(const std::string& reply, bool carriesScan) {
    if (silent()) {
        return "";
    }
    const std::uint64_t replyNumber = replies_++;
    std::string out = reply;
    if (carriesScan) {
        const std::uint64_t scanNumber = scanReplies_++;
        std::vector<std::size_t> starts = lineStarts(reply);
        // The last "line" start is the empty line that ends the reply.
        std::size_t dataLines =
            starts.size() > FIRST_DATA_LINE + 1 ? starts.size() - 1 - FIRST_DATA_LINE : 0;
        if (dataLines > 0 && roll(Dice::BadSum, scanNumber) < plan_.badSumRate) {
            std::size_t line = FIRST_DATA_LINE + pick(Dice::BadSumLine, scanNumber, dataLines);
            std::size_t payloadBytes = starts[line + 1] - starts[line] - LINE_END_BYTES;
            changeDataByte(out[starts[line] + pick(Dice::BadSumByte, scanNumber, payloadBytes)],
                           scanNumber);
        }
        if (dataLines > 0 && roll(Dice::CutShort, scanNumber) < plan_.cutShortRate) {
            // Somewhere in the data lines, never as far as the empty line.
            std::size_t from = starts[FIRST_DATA_LINE] + 1;
            std::size_t to = out.size() - 2;
            out.resize(from + pick(Dice::CutAt, scanNumber, to - from + 1));
        }
    }
    if (roll(Dice::Garbage, replyNumber) < plan_.garbageRate) {
        out.insert(0, garbage(replyNumber));
    }
    return out;
}

}  // namespace qrk::sim
