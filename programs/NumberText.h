// SPDX-License-Identifier: Apache-2.0
#pragma once

// Numbers as the programs' command lines take them, read one way in every
// program: "10", "2.5", "+3", "-12.5", ".5" and "1e1" are numbers; "60s",
// " 5", "0x10", "inf", "nan" and the empty text are not.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrk::programs {

// `text` as a finite decimal number (an exponent allowed); nothing if it is
// not one.
std::optional<double> numberOf(std::string_view text);

// `text` as a whole number in decimal digits, a sign allowed; nothing if it
// is not one or does not fit.
std::optional<long long> wholeNumberOf(std::string_view text);
std::optional<std::uint64_t> unsignedNumberOf(std::string_view text);

// `seconds` to the millisecond, rounded to the nearest.
std::chrono::milliseconds roundedMilliseconds(double seconds);

// A bound as the error texts show it: "0.001", "600", "31622400".
std::string boundText(double value);

}  // namespace qrk::programs
