// SPDX-License-Identifier: Apache-2.0
#include "ScipCodec.h"

#include "StepDecoder.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace qrk::scip {

namespace {

// Converts numbers, field lines and scans to SCIP text and back, and splits a received block into
// lines whose sums are checked. On the way in, parseReply() takes a block apart and strips the
// sums, and decodeScanBody() or parseFields() then reads the body it gives. On the way out, values
// become characters in encodeValue(), and dataLines() cuts them into lines that withChecksum()
// closes. The functions share no state, so they can be called in any order. Bad input comes back
// as an empty optional, an empty string or a ReplyError.
constexpr int CHAR_MASK = (1 << BITS_PER_CHAR) - 1;

// The lines are views into `text`, which has to outlive them. An LF at the very end adds no empty
// line after it, while two LFs in a row inside the text do give one.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(LF, start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The last byte is the sum of those before it: in "00P" the two '0' total 96, whose low 6 bits are
// 32, and 32 + 0x30 is 'P'. An empty line has no sum byte and fails, so callers may strip one byte
// after a match.
bool sumMatches(std::string_view lineWithSum) {
    if (lineWithSum.empty()) {
        return false;
    }
    std::string_view payload = lineWithSum.substr(0, lineWithSum.size() - 1);
    return checksum(payload) == lineWithSum.back();
}

// The payload of a field line "NAME:value;S" and whether its sum verifies,
// over the whole payload or over the payload without its "<-" comment.
std::pair<std::string_view, bool> checkedFieldLine(std::string_view line) {
    // The separator stands just before the sum byte, which may be ';' itself.
    constexpr std::size_t SEPARATOR_AND_SUM_BYTES = 2;
    // The size test has to come first, as the index below it would wrap around on a shorter line.
    if (line.size() < SEPARATOR_AND_SUM_BYTES ||
        line[line.size() - SEPARATOR_AND_SUM_BYTES] != ';') {
        // Without the separator there is nothing to strip, so the caller gets the whole line back
        // as its payload.
        return {line, false};
    }
    std::string_view payload = line.substr(0, line.size() - SEPARATOR_AND_SUM_BYTES);
    char sum = line.back();
    if (checksum(payload) == sum) {
        return {payload, true};
    }
    // The second try sums only up to the first "<-". The payload returned still holds the comment,
    // whichever sum matched.
    std::size_t comment = payload.find(FIELD_COMMENT);
    bool commentless =
        comment != std::string_view::npos && checksum(payload.substr(0, comment)) == sum;
    return {payload, commentless};
}

// Widths a long can hold; see MAX_VALUE_CHARS.
bool isValueWidth(std::size_t width) {
    return width >= 1 && width <= static_cast<std::size_t>(MAX_VALUE_CHARS);
}

bool isValueWidth(int width) {
    return width >= 1 && isValueWidth(static_cast<std::size_t>(width));
}

}  // namespace

char checksum(std::string_view payload) {
    unsigned total = 0;
    for (unsigned char byte : payload) {
        total += byte;
    }
    // The result lies in '0'..'o', so a sum byte is never an LF and cannot split a line, but it
    // can be ';'.
    return static_cast<char>((total & CHAR_MASK) + ENCODING_OFFSET);
}

std::string withChecksum(std::string_view payload) {
    std::string line(payload);
    line += checksum(payload);
    return line;
}

std::string encodeValue(long value, int width) {
    if (!isValueWidth(width)) {
        return {};
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(width));
    // Highest group first: 1234 in two characters is 19 * 64 + 18, so 'C' (19 + 0x30) and then 'B'
    // (18 + 0x30). The width check above keeps the shift within a long.
    for (int group = width - 1; group >= 0; --group) {
        out +=
            static_cast<char>(((value >> (BITS_PER_CHAR * group)) & CHAR_MASK) + ENCODING_OFFSET);
    }
    return out;
}

std::optional<long> decodeValue(std::string_view chars) {
    if (!isValueWidth(chars.size())) {
        return std::nullopt;
    }
    long value = 0;
    for (unsigned char c : chars) {
        if (c < ENCODING_OFFSET || c > ENCODING_OFFSET + CHAR_MASK) {
            return std::nullopt;
        }
        // The reverse of encodeValue(): "CB" gives 19, then 19 * 64 + 18 = 1234. The length check
        // keeps the value clear of the sign bit.
        value = (value << BITS_PER_CHAR) | (c - ENCODING_OFFSET);
    }
    return value;
}

std::optional<long> decimalValue(std::string_view digits) {
    constexpr std::size_t MAX_DIGITS = 9;  // stays within 32 bits
    if (digits.empty() || digits.size() > MAX_DIGITS) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string decimalDigits(long value, int count) {
    char text[32];
    // 44 with a count of 4 gives "0044". The buffer holds 31 characters and the final null;
    // snprintf would cut a longer text.
    std::snprintf(text, sizeof text, "%0*ld", count, value);
    return text;
}

std::string listText(const std::vector<std::string>& items, std::string_view lastJoin) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // With three items the second is preceded by ", " and the third by the join word; with
            // two, the join word alone stands between them.
            text += i + 1 == items.size() ? " " + std::string(lastJoin) + " " : ", ";
        }
        text += items[i];
    }
    return text;
}

std::string listText(const std::vector<long>& ratesBps) {
    std::vector<std::string> items;
    for (long rate : ratesBps) {
        items.push_back(std::to_string(rate));
    }
    return listText(items);
}

std::optional<std::vector<long>> decodeValues(std::string_view chars, int width) {
    // The width is checked first, so the remainder is never taken by zero. Empty `chars` pass and
    // give an empty list.
    if (!isValueWidth(width) || chars.size() % static_cast<std::size_t>(width) != 0) {
        return std::nullopt;
    }
    std::vector<long> values;
    values.reserve(chars.size() / static_cast<std::size_t>(width));
    for (std::size_t at = 0; at < chars.size(); at += static_cast<std::size_t>(width)) {
        std::optional<long> value = decodeValue(chars.substr(at, static_cast<std::size_t>(width)));
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
    }
    return values;
}

std::string encodeDataLines(const std::vector<long>& values, int width) {
    if (!isValueWidth(width)) {
        return {};
    }
    // All values are joined before they are cut, so one may straddle two lines: at width 3, a
    // 64-byte line holds 21 values and the first character of the next.
    std::string encoded;
    encoded.reserve(values.size() * static_cast<std::size_t>(width));
    for (long value : values) {
        encoded += encodeValue(value, width);
    }
    return dataLines(encoded);
}

std::string dataLines(std::string_view chars) {
    std::string lines;
    // The last line takes what is left: 130 characters make lines of 64, 64 and 2. No characters
    // make no line.
    for (std::size_t at = 0; at < chars.size(); at += DATA_LINE_BYTES) {
        lines += withChecksum(chars.substr(at, DATA_LINE_BYTES));
        lines += LF;
    }
    return lines;
}

const char* describe(ReplyError error) {
    switch (error) {
        case ReplyError::None:
            return "no error";
        case ReplyError::Empty:
            return "empty reply";
        case ReplyError::NoStatus:
            return "reply without a status line";
        case ReplyError::BadStatusSum:
            return "status line with a wrong sum";
        case ReplyError::BadLineSum:
            return "data line with a wrong sum";
        case ReplyError::NotTerminated:
            return "reply not ended by an empty line";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown error";
}

ParsedReply parseReply(std::string_view block, BodyKind kind) {
    if (block.size() < 2 || block.substr(block.size() - 2) != "\n\n") {
        return failed(block.empty() ? ReplyError::Empty : ReplyError::NotTerminated);
    }
    // The two bytes dropped are the LF of the last line and the empty line after it, so that
    // neither shows up as a body line.
    std::vector<std::string_view> lines = splitLines(block.substr(0, block.size() - 2));
    if (lines.empty() || (lines.size() == 1 && lines[0].empty())) {
        return failed(ReplyError::Empty);
    }
    if (lines.size() < 2) {
        return failed(ReplyError::NoStatus);
    }
    Reply reply;
    // The lines are views into `block`, so the reply copies what it keeps and does not depend on
    // the caller's buffer.
    reply.text = std::string(block);
    reply.echo = std::string(lines[0]);
    std::string_view statusLine = lines[1];
    if (statusLine.size() == 1) {
        reply.status = std::string(statusLine);  // SCIP 1.1 style: one byte, no sum
    } else if (statusLine.size() == 3 && sumMatches(statusLine)) {
        reply.status = std::string(statusLine.substr(0, 2));
    } else {
        return failed(ReplyError::BadStatusSum);
    }
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (kind == BodyKind::Fields) {
            auto [payload, sumMatches] = checkedFieldLine(line);
            if (!sumMatches) {
                // Taken before the payload is appended, the body's size is the index this line is
                // about to get.
                reply.wrongSumLines.push_back(reply.body.size());
            }
            reply.body.emplace_back(payload);
            continue;
        }
        if (!sumMatches(line)) {
            return failed(ReplyError::BadLineSum);
        }
        reply.body.emplace_back(line.substr(0, line.size() - 1));
    }
    return reply;
}

std::map<std::string, std::string> parseFields(const std::vector<std::string>& body) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : body) {
        // Only the first ':' separates, so a value may hold others: "A:1:2" gives "1:2" under "A".
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        fields[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return fields;
}

std::string fieldLine(std::string_view name, std::string_view value) {
    std::string payload(name);
    payload += ':';
    payload += value;
    // The sum is taken before ';' is appended, as checkedFieldLine() leaves the separator out when
    // it verifies.
    char sum = checksum(payload);
    payload += ';';
    payload += sum;
    return payload;
}

std::optional<ScanData> decodeScanBody(const std::vector<std::string>& body, int width,
                                       StepValues values) {
    if (body.empty() || body[0].size() != TIMESTAMP_CHARS || !isValueWidth(width)) {
        return std::nullopt;
    }
    std::optional<long> timestamp = decodeValue(body[0]);
    if (!timestamp) {
        return std::nullopt;
    }
    ScanData scan;
    scan.timestampMs = *timestamp;
    // The decoder writes straight into `scan` and carries a value cut at the end of one line over
    // to the next, so one decoder serves all lines, in order.
    StepDecoder steps(values, width, scan);
    for (std::size_t i = 1; i < body.size(); ++i) {
        // Only the last line may be shorter than a full block.
        if (body[i].size() > DATA_LINE_BYTES ||
            (i + 1 < body.size() && body[i].size() != DATA_LINE_BYTES) || body[i].empty() ||
            !steps.add(body[i])) {
            return std::nullopt;
        }
    }
    // Needed even when every line was accepted: a multi-echo decoder still holds the last step,
    // and a value may have been left half read.
    if (!steps.finish()) {
        return std::nullopt;
    }
    return scan;
}

std::string timestampLine(long timestampMs) {
    return withChecksum(encodeValue(timestampMs, TIMESTAMP_CHARS)) + LF;
}

std::string encodeScanBody(const ScanData& scan, int width, StepValues values) {
    // The time stamp has its own width, so without this test a bad `width` would give a body of a
    // time stamp alone.
    if (!isValueWidth(width)) {
        return {};
    }
    return timestampLine(scan.timestampMs) + dataLines(encodeSteps(scan, values, width));
}

bool isOk(std::string_view status) {
    return status == OK_STATUS;
}

bool isScanData(std::string_view status) {
    return status == SCAN_DATA_STATUS;
}

std::string commandLine(std::string_view command) {
    std::string line(command);
    line += LF;
    return line;
}

std::string bitRateCommand(long bitRateBps) {
    // Zeros fill the six digits: 19200 gives "SS019200".
    return BIT_RATE_COMMAND + decimalDigits(bitRateBps, BIT_RATE_DIGITS);
}

std::optional<std::string_view> replyWithEcho(std::string_view block, std::string_view echo) {
    // Forwards with memmem, which skips through the data lines of a scan in
    // one pass, keeping the last place where the echo stands as a line.
    std::optional<std::string_view> found;
    std::size_t from = 0;
    // The strict comparison leaves room for the LF that has to follow the echo.
    while (!echo.empty() && from + echo.size() < block.size()) {
        const void* hit =
            memmem(block.data() + from, block.size() - from, echo.data(), echo.size());
        if (hit == nullptr) {
            break;
        }
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(hit) - block.data());
        // Only the byte after the echo is tested, not the one before, so noise joined to its front
        // does not hide it.
        if (at + echo.size() < block.size() && block[at + echo.size()] == LF) {
            found = block.substr(at);
        }
        // Going on one byte further, not past the hit, also finds a place that overlaps this one.
        from = at + 1;
    }
    return found;
}

}  // namespace qrk::scip
