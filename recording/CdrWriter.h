// SPDX-License-Identifier: Apache-2.0
#pragma once

// Serialises one message in CDR as ROS 2 sends it (XCDR1, little-endian):
// the 4-byte encapsulation header 00 01 00 00, then the fields in order, each
// number aligned to its own size counted from the byte after that header.

#include <cstdint>
#include <string>
#include <vector>

#include "LittleEndianBuffer.h"

namespace qrk {

class CdrWriter {
  public:
    // Empties `out` (keeping its capacity) and writes the header.
    explicit CdrWriter(std::vector<std::uint8_t>& out);

    void uint8(std::uint8_t value) { out_.u8(value); }
    void int32(std::int32_t value);
    void uint32(std::uint32_t value);
    void float32(float value);
    void float64(double value);
    // A uint32 length that counts the closing NUL, the bytes, the NUL.
    void string(const std::string& text);
    // The element count of a sequence; its elements follow.
    void sequenceLength(std::uint32_t count) { uint32(count); }
    // A uint8[] sequence: its count, then the bytes as they are.
    void octets(const std::uint8_t* data, std::size_t size);

  private:
    void align(std::size_t width);

    LittleEndianBuffer out_;
};

}  // namespace qrk
