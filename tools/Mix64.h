// SPDX-License-Identifier: Apache-2.0
#pragma once

// A well-mixed 64-bit hash (splitmix64's finaliser), the same on every
// platform: the simulator's dice and its line noise are drawn from it, so a
// run can be repeated byte for byte.

#include <cstdint>

namespace qrk::sim {

inline std::uint64_t mix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace qrk::sim
