// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a receiver set to another bit rate than the sender makes of the bytes:
// garbage. Drawn deterministically from the bytes and their position, and
// never a line feed, so no reply can ever be framed out of it.

#include <cstdint>
#include <string>
#include <string_view>

namespace qrk::sim {

class LineNoise {
  public:
    // The garbage `bytes` turn into, one byte each, continuing the sequence of
    // the earlier calls.
    std::string garble(std::string_view bytes);

  private:
    std::uint64_t garbled_ = 0;  // bytes garbled so far
};

}  // namespace qrk::sim
