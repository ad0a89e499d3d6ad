// SPDX-License-Identifier: Apache-2.0
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qrk::programs {

namespace {

// from_chars takes no leading '+'; a user may well write one.
std::string_view withoutPlus(std::string_view text) {
    // "+5" becomes "5", but "+-5" keeps its plus so that from_chars rejects it rather than reading
    // -5.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    return text;
}

template <typename Number>
std::optional<Number> parsed(std::string_view text) {
    text = withoutPlus(text);
    Number value{};
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(text.data(), last, value);
    // The whole text must be used up: "10s" fails because `end` stops at the "s". A number too
    // large for the type fails through `error`.
    if (text.empty() || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> numberOf(std::string_view text) {
    std::optional<double> value = parsed<double>(text);
    // from_chars reads "inf" and "nan", which no option means.
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> wholeNumberOf(std::string_view text) {
    return parsed<long long>(text);
}

std::optional<std::uint64_t> unsignedNumberOf(std::string_view text) {
    // from_chars takes no minus sign for an unsigned type, so "-1" is rejected, not wrapped.
    return parsed<std::uint64_t>(text);
}

std::chrono::milliseconds roundedMilliseconds(double seconds) {
    constexpr double MILLISECONDS_PER_SECOND = 1000;
    // Rounds to the nearest millisecond: 0.0004 gives 0.
    return std::chrono::milliseconds(std::llround(seconds * MILLISECONDS_PER_SECOND));
}

std::string boundText(double value) {
    char text[32];
    // Fifteen digits keep 31622400 out of exponent form, which plain %g would use, and %g drops
    // trailing zeros.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace qrk::programs
