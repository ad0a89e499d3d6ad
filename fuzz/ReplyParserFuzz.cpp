// SPDX-License-Identifier: Apache-2.0
// The reply parser and the scan body decoder over the blocks the framer cuts
// from any byte stream, as the link hands them on. Properties:
// - parseReply accepts a block exactly when a plain reading of the protocol
//   does: a status line with a right sum (or one SCIP 1.1 byte), and, for
//   scan data, a right sum on every line; it never accepts a wrong sum;
// - an accepted reply re-encodes to the block received, byte for byte;
// - field replies are never refused, and each line's sum is judged right;
// - a scan body decodes exactly when its lines and bytes allow it, and its
//   time stamp and values re-encode to the lines received;
// - the reply found by its echo is a suffix of the block and parses the same way;
// - the one-pass stream-block decoder judges every block as the parser and
//   the scan body decoder together do, and decodes the same values.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ReplyFramer.h"
#include "ScipCodec.h"
#include "StreamBlockDecoder.h"

namespace scip = qrk::scip;

namespace {

constexpr std::string_view REPLY_END = "\n\n";
constexpr std::size_t STATUS_BYTES = 2;
constexpr char LAST_ENCODING_BYTE = 'o';
constexpr int SCAN_WIDTHS[] = {2, 3};
// The stream the library asks an A240-class sensor for (in the dictionary).
constexpr std::string_view STREAM_ECHO = "MD0044072501000";

std::vector<std::string_view> linesOf(std::string_view block) {
    std::string_view text = block.substr(0, block.size() - REPLY_END.size());
    std::vector<std::string_view> lines;
    for (;;) {
        std::size_t end = text.find(scip::LF);
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + 1);
    }
}

bool sumIsRight(std::string_view line) {
    return !line.empty() && fuzz::referenceSum(line.substr(0, line.size() - 1)) == line.back();
}

bool statusLineIsRight(std::string_view line) {
    return line.size() == 1 || (line.size() == STATUS_BYTES + 1 && sumIsRight(line));
}

bool inAlphabet(std::string_view chars) {
    for (char c : chars) {
        if (c < scip::ENCODING_OFFSET || c > LAST_ENCODING_BYTE) {
            return false;
        }
    }
    return true;
}

// Whether a field line's sum verifies over NAME:value, or over it without a "<-" comment.
// "NAME:value;S": the separator just before the sum byte.
bool hasFieldSeparator(std::string_view line) {
    return line.size() >= 2 && line[line.size() - 2] == ';';
}

bool fieldSumVerifies(std::string_view line) {
    if (!hasFieldSeparator(line)) {
        return false;
    }
    std::string_view payload = line.substr(0, line.size() - 2);
    std::size_t comment = payload.find("<-");
    return fuzz::referenceSum(payload) == line.back() ||
           (comment != std::string_view::npos &&
            fuzz::referenceSum(payload.substr(0, comment)) == line.back());
}

void checkScanBody(const std::vector<std::string>& body, std::string_view dataLines, int width) {
    bool decodable =
        !body.empty() && body[0].size() == scip::TIMESTAMP_CHARS && inAlphabet(body[0]);
    std::size_t encodedBytes = 0;
    for (std::size_t i = 1; decodable && i < body.size(); ++i) {
        bool last = i + 1 == body.size();
        decodable = !body[i].empty() && inAlphabet(body[i]) &&
                    (last ? body[i].size() <= scip::DATA_LINE_BYTES
                          : body[i].size() == scip::DATA_LINE_BYTES);
        encodedBytes += body[i].size();
    }
    decodable = decodable && encodedBytes % static_cast<std::size_t>(width) == 0;

    std::optional<scip::ScanData> scan = scip::decodeScanBody(body, width);
    FUZZ_CHECK(scan.has_value() == decodable);
    if (!scan) {
        return;
    }
    FUZZ_CHECK(scip::encodeValue(scan->timestampMs, scip::TIMESTAMP_CHARS) == body[0]);
    FUZZ_CHECK(scan->values.size() == encodedBytes / static_cast<std::size_t>(width));
    for (long value : scan->values) {
        FUZZ_CHECK(value >= 0 && value <= scip::largestValue(width));
    }
    FUZZ_CHECK(scip::encodeDataLines(scan->values, width) == dataLines);
}

void checkBlock(std::string_view block) {
    std::vector<std::string_view> lines = linesOf(block);
    bool framed = lines.size() >= 2 && !lines[0].empty() && statusLineIsRight(lines[1]);
    bool dataSumsRight = framed;
    for (std::size_t i = 2; dataSumsRight && i < lines.size(); ++i) {
        dataSumsRight = sumIsRight(lines[i]);
    }

    scip::ParsedReply data = scip::parseReply(block, scip::BodyKind::Data);
    FUZZ_CHECK(data.ok() == dataSumsRight);
    if (data.ok()) {
        std::string rebuilt = data->echo + scip::LF + std::string(lines[1]) + scip::LF;
        for (const std::string& payload : data->body) {
            rebuilt += scip::withChecksum(payload) + scip::LF;
        }
        FUZZ_CHECK(rebuilt + scip::LF == block);
        FUZZ_CHECK(data->status == lines[1].substr(0, STATUS_BYTES));
        std::size_t timestampLineEnd = lines.size() > 2
                                           ? lines[0].size() + lines[1].size() + lines[2].size() + 3
                                           : block.size() - 1;
        std::string_view dataLines =
            block.substr(timestampLineEnd, block.size() - 1 - timestampLineEnd);
        for (int width : SCAN_WIDTHS) {
            checkScanBody(data->body, dataLines, width);
        }
    }

    scip::ParsedReply fields = scip::parseReply(block, scip::BodyKind::Fields);
    FUZZ_CHECK(fields.ok() == framed);
    if (fields.ok()) {
        for (std::size_t i = 2; i < lines.size(); ++i) {
            const bool markedWrong =
                std::find(fields->wrongSumLines.begin(), fields->wrongSumLines.end(), i - 2) !=
                fields->wrongSumLines.end();
            FUZZ_CHECK(markedWrong == !fieldSumVerifies(lines[i]));
            std::string_view payload =
                hasFieldSeparator(lines[i]) ? lines[i].substr(0, lines[i].size() - 2) : lines[i];
            FUZZ_CHECK(fields->body[i - 2] == payload);
        }
    }
}

// What decodeStreamBlock must say of `block`, read the slow way: find the
// echo, parse, then judge the status and decode the body.
void checkStreamBlock(std::string_view block, std::string_view echo, int width) {
    scip::ScanData fast;
    fast.values = {1, 2, 3};  // left over from an earlier block
    const scip::StreamBlock decoded = scip::decodeStreamBlock(block, echo, width, fast);
    std::optional<std::string_view> text = scip::replyWithEcho(block, echo);
    if (!text) {
        FUZZ_CHECK(decoded.kind == scip::StreamBlockKind::OtherReply);
        return;
    }
    scip::ParsedReply parsed = scip::parseReply(*text);
    if (!parsed.ok()) {
        FUZZ_CHECK(decoded.kind == scip::StreamBlockKind::Damaged);
        FUZZ_CHECK(decoded.error == parsed.failure());
        return;
    }
    if (scip::isOk(parsed->status)) {
        FUZZ_CHECK(decoded.kind == scip::StreamBlockKind::Acknowledgement);
        return;
    }
    if (!scip::isScanData(parsed->status)) {
        FUZZ_CHECK(decoded.kind == scip::StreamBlockKind::SensorStatus);
        FUZZ_CHECK(decoded.status == parsed->status);
        return;
    }
    std::optional<scip::ScanData> slow = scip::decodeScanBody(parsed->body, width);
    if (!slow) {
        FUZZ_CHECK(decoded.kind == scip::StreamBlockKind::MalformedData);
        return;
    }
    FUZZ_CHECK(decoded.kind == scip::StreamBlockKind::Scan);
    FUZZ_CHECK(fast.timestampMs == slow->timestampMs);
    FUZZ_CHECK(fast.values == slow->values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scip::ReplyFramer framer;
    framer.append(fuzz::asText(data, size));
    while (std::optional<std::string_view> block = framer.nextBlock()) {
        checkBlock(*block);
        std::string_view echo = block->substr(0, block->find(scip::LF));
        std::optional<std::string_view> reply = scip::replyWithEcho(*block, echo);
        FUZZ_CHECK(reply.has_value());
        FUZZ_CHECK(block->size() >= reply->size() &&
                   block->compare(block->size() - reply->size(), reply->size(), *reply) == 0);
        FUZZ_CHECK(reply->substr(0, echo.size() + 1) == std::string(echo) + scip::LF);
        if (reply->size() != block->size()) {
            checkBlock(*reply);
        }
        for (int width : SCAN_WIDTHS) {
            checkStreamBlock(*block, echo, width);
            checkStreamBlock(*block, STREAM_ECHO, width);
        }
    }
    return 0;
}
