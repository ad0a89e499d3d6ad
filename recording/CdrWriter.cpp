// SPDX-License-Identifier: Apache-2.0
#include "CdrWriter.h"

#include <iterator>

namespace qrk {

namespace {

// Representation identifier CDR_LE, then two option bytes.
constexpr std::uint8_t ENCAPSULATION[] = {0x00, 0x01, 0x00, 0x00};
// Alignment counts from here, not from the start of the buffer, so the header's 4 bytes are
// subtracted first.
constexpr std::size_t ALIGNMENT_ORIGIN = sizeof ENCAPSULATION;

}  // namespace

CdrWriter::CdrWriter(std::vector<std::uint8_t>& out) : out_(out) {
    // Replaces whatever the vector held. With the header in place, the subtraction in align()
    // cannot go below zero.
    out.assign(std::begin(ENCAPSULATION), std::end(ENCAPSULATION));
}

void CdrWriter::align(std::size_t width) {
    // With 11 bytes written the offset is 7, so one zero byte brings a 4-byte number to offset 8.
    while ((out_.size() - ALIGNMENT_ORIGIN) % width != 0) {
        out_.u8(0);
    }
}

void CdrWriter::int32(std::int32_t value) {
    uint32(static_cast<std::uint32_t>(value));
}

void CdrWriter::uint32(std::uint32_t value) {
    align(sizeof value);
    out_.u32(value);
}

void CdrWriter::float32(float value) {
    align(sizeof value);
    out_.f32(value);
}

void CdrWriter::float64(double value) {
    align(sizeof value);
    out_.f64(value);
}

void CdrWriter::string(const std::string& text) {
    // The length includes the closing NUL: "ab" is written as 3, then its two characters and a
    // zero.
    uint32(static_cast<std::uint32_t>(text.size() + 1));
    out_.raw(text.data(), text.size());
    out_.u8(0);
}

void CdrWriter::octets(const std::uint8_t* data, std::size_t size) {
    sequenceLength(static_cast<std::uint32_t>(size));
    out_.raw(data, size);
}

}  // namespace qrk
