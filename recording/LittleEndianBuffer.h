// SPDX-License-Identifier: Apache-2.0
#pragma once

// Appends fixed-width numbers, strings and bytes to a byte vector in
// little-endian order whatever the host's own order is: the one layout both
// MCAP records and CDR messages use. The vector belongs to the caller, so its
// capacity outlives one record or message.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qrk {

class LittleEndianBuffer {
  public:
    explicit LittleEndianBuffer(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) { put(value, sizeof value); }
    void u32(std::uint32_t value) { put(value, sizeof value); }
    void u64(std::uint64_t value) { put(value, sizeof value); }
    void f32(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    void f64(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        u64(bits);
    }
    void raw(const void* data, std::size_t size) {
        const auto* first = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), first, first + size);
    }
    // The MCAP form: a 32-bit byte count, then the bytes (no terminator).
    void prefixedString(const std::string& text) {
        u32(static_cast<std::uint32_t>(text.size()));
        raw(text.data(), text.size());
    }

    // Overwrites bytes written earlier, at `position` from the vector's start.
    void patchU32(std::size_t position, std::uint32_t value) { patch(position, value, 4); }
    void patchU64(std::size_t position, std::uint64_t value) { patch(position, value, 8); }

    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    void put(std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void patch(std::size_t position, std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            bytes_[position + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    std::vector<std::uint8_t>& bytes_;
};

}  // namespace qrk
