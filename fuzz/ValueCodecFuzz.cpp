// SPDX-License-Identifier: Apache-2.0
// The value encodings over any bytes. The first byte picks a width from -1 to
// one past the widest a long holds; the rest are characters, and also the
// bits of values to encode. Properties:
// - decodeValue and decodeValues accept exactly the widths a long holds and
//   the bytes '0'..'o', and give what plain unsigned arithmetic gives;
// - decoded values re-encode to the characters received;
// - encodeValue keeps the low 6 * width bits, and gives nothing for a width
//   it cannot represent; encoded data lines decode back to the values;
// - decimalValue accepts one to nine digits and nothing else.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ScipCodec.h"

namespace scip = qrk::scip;

namespace {

constexpr int FIRST_WIDTH = -1;
constexpr int WIDTH_CHOICES = scip::MAX_VALUE_CHARS + 3;  // -1 .. MAX_VALUE_CHARS + 1
constexpr unsigned CHAR_VALUES = 64;
constexpr char LAST_ENCODING_BYTE = 'o';
constexpr std::size_t MAX_DECIMAL_DIGITS = 9;
constexpr std::string_view SCAN_HEAD = "MD0000000001000\n99b\n";

bool isWidth(int width) {
    return width >= 1 && width <= scip::MAX_VALUE_CHARS;
}

bool inAlphabet(std::string_view chars) {
    for (char c : chars) {
        if (c < scip::ENCODING_OFFSET || c > LAST_ENCODING_BYTE) {
            return false;
        }
    }
    return true;
}

std::uint64_t referenceValue(std::string_view chars) {
    std::uint64_t value = 0;
    for (unsigned char c : chars) {
        value = value * CHAR_VALUES + (c - scip::ENCODING_OFFSET);
    }
    return value;
}

std::uint64_t lowBits(long value, int width) {
    return static_cast<std::uint64_t>(value) &
           static_cast<std::uint64_t>(scip::largestValue(width));
}

void checkDecodeValue(std::string_view chars) {
    std::optional<long> value = scip::decodeValue(chars);
    bool decodable = isWidth(static_cast<int>(chars.size())) && inAlphabet(chars);
    FUZZ_CHECK(value.has_value() == decodable);
    if (value) {
        FUZZ_CHECK(*value >= 0);
        FUZZ_CHECK(static_cast<std::uint64_t>(*value) == referenceValue(chars));
        FUZZ_CHECK(scip::encodeValue(*value, static_cast<int>(chars.size())) == chars);
    }
}

void checkDecodeValues(std::string_view chars, int width) {
    std::optional<std::vector<long>> values = scip::decodeValues(chars, width);
    bool decodable =
        isWidth(width) && chars.size() % static_cast<std::size_t>(width) == 0 && inAlphabet(chars);
    FUZZ_CHECK(values.has_value() == decodable);
    if (!values) {
        return;
    }
    std::string reencoded;
    for (long value : *values) {
        FUZZ_CHECK(value >= 0 && value <= scip::largestValue(width));
        reencoded += scip::encodeValue(value, width);
    }
    FUZZ_CHECK(reencoded == chars);
}

// Values taken eight bytes at a time, any bits, negative ones included.
std::vector<long> valuesFrom(std::string_view bytes) {
    std::vector<long> values;
    for (std::size_t at = 0; at + sizeof(long) <= bytes.size(); at += sizeof(long)) {
        long value = 0;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        values.push_back(value);
    }
    return values;
}

void checkEncode(const std::vector<long>& values, int width) {
    for (long value : values) {
        std::string chars = scip::encodeValue(value, width);
        if (!isWidth(width)) {
            FUZZ_CHECK(chars.empty());
            continue;
        }
        FUZZ_CHECK(chars.size() == static_cast<std::size_t>(width) && inAlphabet(chars));
        FUZZ_CHECK(referenceValue(chars) == lowBits(value, width));
    }
    std::string lines = scip::encodeDataLines(values, width);
    if (!isWidth(width)) {
        FUZZ_CHECK(lines.empty());
        return;
    }
    std::string block =
        std::string(SCAN_HEAD) + scip::withChecksum("0000") + scip::LF + lines + scip::LF;
    scip::ParsedReply parsed = scip::parseReply(block);
    FUZZ_CHECK(parsed.ok());
    std::optional<scip::ScanData> scan = scip::decodeScanBody(parsed->body, width);
    FUZZ_CHECK(scan.has_value() && scan->values.size() == values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        FUZZ_CHECK(static_cast<std::uint64_t>(scan->values[i]) == lowBits(values[i], width));
    }
}

void checkDecimal(std::string_view digits) {
    std::optional<long> value = scip::decimalValue(digits);
    bool allDigits = !digits.empty() && digits.size() <= MAX_DECIMAL_DIGITS &&
                     digits.find_first_not_of("0123456789") == std::string_view::npos;
    FUZZ_CHECK(value.has_value() == allDigits);
    if (value) {
        std::size_t firstNonZero = digits.find_first_not_of('0');
        std::string_view significant =
            firstNonZero == std::string_view::npos ? "0" : digits.substr(firstNonZero);
        FUZZ_CHECK(std::to_string(*value) == significant);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    int width = FIRST_WIDTH + data[0] % WIDTH_CHOICES;
    std::string_view chars = fuzz::asText(data + 1, size - 1);
    checkDecodeValue(chars);
    checkDecodeValue(chars.substr(0, static_cast<std::size_t>(scip::MAX_VALUE_CHARS + 1)));
    checkDecodeValues(chars, width);
    checkEncode(valuesFrom(chars), width);
    checkDecimal(chars);
    checkDecimal(chars.substr(0, MAX_DECIMAL_DIGITS));
    return 0;
}
