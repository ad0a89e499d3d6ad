// SPDX-License-Identifier: Apache-2.0
#pragma once

// What every fuzz target shares: a check that stops the run with the failed
// property, and the protocol's rules written out a second time, plainly, so
// the targets compare the codec with something it does not share code with.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Aborts, which libFuzzer records as a finding with the input that caused it.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : fuzz::propertyFailed(#condition, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] inline void propertyFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

// The sum byte of a line: the byte total modulo 64, plus '0'.
inline char referenceSum(std::string_view payload) {
    constexpr unsigned SUM_MODULO = 64;
    unsigned total = 0;
    for (unsigned char byte : payload) {
        total += byte;
    }
    return static_cast<char>('0' + total % SUM_MODULO);
}

// The bytes libFuzzer hands a target, as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
