// SPDX-License-Identifier: Apache-2.0
#include "OutsideText.h"

#include <cstdint>
#include <cstdio>

namespace qrk::programs {

namespace {

// Walks the input once from left to right and decides at each position whether to copy a byte,
// copy a whole UTF-8 sequence or write an escape. utf8Length judges what starts above DELETE; its
// answer of 0 sends only the first byte to the escapes, and the walk takes up again at the next
// one. Since a backslash is doubled, an escape in the output cannot be mistaken for the same
// characters in the input.
constexpr unsigned char DELETE = 0x7f;
constexpr unsigned char FIRST_PRINTABLE = 0x20;

// Four characters and the terminating NUL fill `text` exactly: byte 0x1b gives "\x1b".
void appendHex(std::string& out, unsigned char byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// The length of the UTF-8 sequence of a code point other than a C1 control
// that starts `text`; 0 when it starts with none.
std::size_t utf8Length(std::string_view text) {
    // A plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    // 0xc0 and 0xc1 could start only overlong forms, so two-byte sequences begin at 0xc2.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: e2 82 ac goes from 0x02 over 0x82 to 0x20ac.
        codePoint = (codePoint << 6) | (byte(i) & 0x3fu);
    }
    const bool overlong =
        (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
    const bool c1Control = codePoint >= 0x80 && codePoint <= 0x9f;
    if (overlong || surrogate || c1Control || codePoint > 0x10ffff) {
        return 0;
    }
    return length;
}

}  // namespace

std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= FIRST_PRINTABLE && byte < DELETE && byte != '\\') {
            out += text[i++];
            continue;
        }
        if (byte > DELETE) {
            if (std::size_t length = utf8Length(text.substr(i))) {
                out.append(text.substr(i, length));
                i += length;
                continue;
            }
        }
        switch (byte) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                appendHex(out, byte);
        }
        ++i;
    }
    return out;
}

}  // namespace qrk::programs
