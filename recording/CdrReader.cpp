// SPDX-License-Identifier: Apache-2.0
#include "CdrReader.h"

namespace qrk {

namespace {

// Decodes a CDR message front to back with one cursor, at_, that moves only over bytes known to
// exist. Each read aligns if it needs to, asks take() whether its bytes are there, then copies and
// advances. Faults are not returned by the reads but kept in fault_, so a caller may read all
// fields in order and check once, with finish().
constexpr std::size_t HEADER_BYTES = 4;
constexpr std::uint8_t CDR_LITTLE_ENDIAN[] = {0x00, 0x01};

}  // namespace

CdrReader::CdrReader(const std::uint8_t* data, std::size_t size)
    : data_(data), size_(size), at_(0) {
    if (size < HEADER_BYTES) {
        fail("header", "only " + std::to_string(size) + " bytes");
    } else if (data[0] != CDR_LITTLE_ENDIAN[0] || data[1] != CDR_LITTLE_ENDIAN[1]) {
        fail("header", "not little-endian plain CDR (00 01)");
    } else {
        at_ = HEADER_BYTES;
    }
}

void CdrReader::fail(const char* field, const std::string& what) {
    // Only the first fault is kept, as later ones would merely follow from it.
    if (fault_.empty()) {
        fault_ = std::string(field) + " at byte " + std::to_string(at_) + ": " + what;
    }
}

bool CdrReader::take(std::size_t count, const char* field, const char* what) {
    if (!fault_.empty()) {
        return false;
    }
    // at_ never exceeds size_, so the subtraction cannot wrap; at_ + count > size_ could overflow
    // for a huge count.
    if (count > size_ - at_) {
        fail(field,
             std::string(what) + " runs past the message's " + std::to_string(size_) + " bytes");
        return false;
    }
    return true;
}

void CdrReader::align(std::size_t width) {
    // Offsets count from after the header: at byte 11 the offset is 7, so a 4-byte number starts
    // at byte 12. The padding's values are not checked.
    while (fault_.empty() && (at_ - HEADER_BYTES) % width != 0 && at_ < size_) {
        ++at_;
    }
}

std::uint32_t CdrReader::uint32(const char* field) {
    align(sizeof(std::uint32_t));
    if (!take(sizeof(std::uint32_t), field, "the number")) {
        return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < sizeof value; ++i) {
        value |= static_cast<std::uint32_t>(data_[at_ + i]) << (8 * i);
    }
    at_ += sizeof value;
    return value;
}

std::string CdrReader::string(const char* field) {
    const std::uint32_t length = uint32(field);
    // Caught here because length - 1 below would wrap around for 0.
    if (fault_.empty() && length == 0) {
        fail(field, "a string's length counts its NUL: 0");
    }
    if (!take(length, field, "the string")) {
        return {};
    }
    if (data_[at_ + length - 1] != 0) {
        fail(field, "no NUL at the string's end");
        return {};
    }
    std::string text(reinterpret_cast<const char*>(data_ + at_), length - 1);
    at_ += length;
    return text;
}

std::string CdrReader::octets(const char* field) {
    const std::uint32_t count = uint32(field);
    if (!take(count, field, "the sequence")) {
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return bytes;
}

CdrResult<Done> CdrReader::finish() {
    // Leftover bytes mean that the fields read do not match the message's layout.
    if (fault_.empty() && at_ != size_) {
        fail("end", std::to_string(size_ - at_) + " bytes after the last field");
    }
    if (!fault_.empty()) {
        return failed(CdrFailure::Malformed, fault_);
    }
    return Done{};
}

}  // namespace qrk
