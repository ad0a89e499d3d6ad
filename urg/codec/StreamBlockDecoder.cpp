// SPDX-License-Identifier: Apache-2.0
#include "StreamBlockDecoder.h"

#include "StepDecoder.h"

namespace qrk::scip {

namespace {

// Judges one framed reply of a running scan stream in a single pass: the last echo is located, the
// status line is checked, then each further line has its sum verified and, for scan data, goes
// straight into the StepDecoder that fills `into`. Frame and sum errors return at once as Damaged,
// while bad content is only remembered until every sum has been checked.
constexpr std::size_t STATUS_CHARS = 2;

// One line's payload before its sum byte, and whether the sum is right.
bool splitSummed(std::string_view line, std::string_view& payload) {
    // Without this test, size() - 1 would wrap and back() would have no byte to read.
    if (line.empty()) {
        return false;
    }
    payload = line.substr(0, line.size() - 1);
    return checksum(payload) == line.back();
}

// How many times `echo` stands as a line in `block` before `end`.
int echoLinesBefore(std::string_view block, std::string_view echo, const char* end) {
    int count = 0;
    const std::string_view before = block.substr(0, static_cast<std::size_t>(end - block.data()));
    for (std::size_t at = before.find(echo); at != std::string_view::npos;
         at = before.find(echo, at + 1)) {
        // The bound comes first, so that an echo ending exactly where `before` ends is not read
        // past.
        count += at + echo.size() < before.size() && before[at + echo.size()] == LF ? 1 : 0;
    }
    return count;
}

}  // namespace

StreamBlock decodeStreamBlock(std::string_view block, std::string_view echo, int width,
                              ScanData& into, StepValues stepValues) {
    StreamBlock result;
    std::optional<std::string_view> found = replyWithEcho(block, echo);
    if (!found) {
        return result;
    }
    std::string_view text = *found;
    result.reply = text;
    // Set before any check below can return, so a damaged reply still reports the cut ones ahead
    // of it.
    result.cutRepliesBefore = echoLinesBefore(block, echo, text.data());
    auto damaged = [&result](ReplyError error) {
        result.kind = StreamBlockKind::Damaged;
        result.error = error;
        return result;
    };
    if (text.size() < 2 || text.substr(text.size() - 2) != "\n\n") {
        return damaged(ReplyError::NotTerminated);
    }
    // Lines after the echo, up to the empty line that ends the reply.
    std::string_view lines = text.substr(echo.size() + 1, text.size() - echo.size() - 2);
    // Every line keeps its LF here: after a 15-character echo, a 21-byte reply with status line
    // "00P" leaves the 4 bytes "00P\n".
    auto nextLine = [&lines]() {
        const std::size_t end = lines.find(LF);
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        return line;
    };
    if (lines.empty()) {
        return damaged(ReplyError::NoStatus);
    }
    const std::string_view statusLine = nextLine();
    std::string_view status;
    if (statusLine.size() == 1) {
        status = statusLine;  // SCIP 1.1 style: one byte, no sum
    } else if (statusLine.size() != STATUS_CHARS + 1 || !splitSummed(statusLine, status)) {
        return damaged(ReplyError::BadStatusSum);
    }
    const bool scan = isScanData(status);
    StepDecoder values(stepValues, width, into);
    // A width out of range never reaches add() or finish(), yet the sums are still checked.
    bool malformed = width < 1 || width > MAX_VALUE_CHARS;
    bool stamped = false;
    for (std::size_t index = 0; !lines.empty(); ++index) {
        const std::string_view line = nextLine();
        std::string_view payload;
        if (!splitSummed(line, payload)) {
            return damaged(ReplyError::BadLineSum);
        }
        // Skipping only after the sum check lets a later wrong sum win over malformed content; it
        // also keeps `malformed` set once it is true.
        if (!scan || malformed) {
            continue;
        }
        if (index == 0) {
            std::optional<long> stamp =
                payload.size() == TIMESTAMP_CHARS ? decodeValue(payload) : std::nullopt;
            malformed = !stamp;
            stamped = true;
            into.timestampMs = stamp.value_or(0);
            continue;
        }
        // Only the last data line may be shorter than a full one.
        malformed = payload.empty() || payload.size() > DATA_LINE_BYTES ||
                    (!lines.empty() && payload.size() != DATA_LINE_BYTES) || !values.add(payload);
    }
    if (isOk(status)) {
        result.kind = StreamBlockKind::Acknowledgement;
    } else if (!scan) {
        result.kind = StreamBlockKind::SensorStatus;
        result.status = status;
    } else if (malformed || !stamped || !values.finish()) {
        // finish() runs only when the lines were well formed, and catches data that stops inside a
        // value.
        result.kind = StreamBlockKind::MalformedData;
    } else {
        result.kind = StreamBlockKind::Scan;
    }
    return result;
}

}  // namespace qrk::scip
