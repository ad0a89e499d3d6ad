// SPDX-License-Identifier: Apache-2.0
#pragma once

// The arguments the soak programs share: whole seconds, more than none.

#include <chrono>
#include <cstdlib>

namespace qrk::bench {

// Reads `text` as whole seconds into `into`; false, leaving it, for anything
// else (a fraction, a sign, a unit, zero).
inline bool parseSeconds(const char* text, std::chrono::seconds& into) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) {
        return false;
    }
    into = std::chrono::seconds(value);
    return true;
}

}  // namespace qrk::bench
