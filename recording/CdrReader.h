// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reads one CDR message as CdrWriter writes it (XCDR1, little-endian, each
// number aligned to its size from the byte after the 4-byte header), every
// length bounded by the bytes there are. The first fault stops the reading:
// later reads give zero or empty values, and result() says what went wrong
// at which byte. Pure: the bytes are borrowed for the reader's life.

#include <cstddef>
#include <cstdint>
#include <string>

#include "BasicResult.h"

namespace qrk {

enum class CdrFailure {
    None,
    Malformed,  // detail: the field and the byte offset, and what is wrong there
};

template <typename T>
using CdrResult = BasicResult<T, CdrFailure>;

class CdrReader {
  public:
    // Checks the header: 00 01 (little-endian plain CDR), then two option bytes.
    CdrReader(const std::uint8_t* data, std::size_t size);

    std::uint32_t uint32(const char* field);
    // Without its closing NUL, which must be there.
    std::string string(const char* field);
    // A uint8[] sequence's bytes.
    std::string octets(const char* field);
    // Done when every byte has been read and nothing failed.
    CdrResult<Done> finish();

  private:
    bool take(std::size_t count, const char* field, const char* what);
    void fail(const char* field, const std::string& what);
    void align(std::size_t width);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_;
    std::string fault_;
};

}  // namespace qrk
