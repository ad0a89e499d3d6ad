// SPDX-License-Identifier: Apache-2.0
#include "FloorScanDecoder.h"

#include <cstring>
#include <utility>

#include "ScipCodec.h"

namespace qrk::bench {

namespace {

constexpr std::size_t STATUS_CHARS = 2;
constexpr unsigned SUM_MASK = (1u << scip::BITS_PER_CHAR) - 1;
constexpr unsigned DIGIT_MASK = (1u << scip::BITS_PER_CHAR) - 1;

// Lines of a reply before its data: the echo, the status, the time stamp.
constexpr std::size_t ECHO_LINE = 0;
constexpr std::size_t STATUS_LINE = 1;
constexpr std::size_t STAMP_LINE = 2;
constexpr std::size_t FIRST_DATA_LINE = 3;

}  // namespace

FloorScanDecoder::FloorScanDecoder(std::string echo, std::size_t steps)
    : echo_(std::move(echo)), newest_(steps), decoding_(steps) {}

void FloorScanDecoder::feed(const char* bytes, std::size_t count) {
    const char* const end = bytes + count;
    while (bytes < end) {
        const auto* lineEnd = static_cast<const char*>(
            std::memchr(bytes, scip::LF, static_cast<std::size_t>(end - bytes)));
        takeRun(bytes, static_cast<std::size_t>((lineEnd != nullptr ? lineEnd : end) - bytes));
        if (lineEnd == nullptr) {
            return;
        }
        endLine();
        bytes = lineEnd + 1;
    }
}

void FloorScanDecoder::takeRun(const char* bytes, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (line_ == ECHO_LINE) {
        echoSoFar_ = echoSoFar_ && lineBytes_ + count <= echo_.size() &&
                     std::memcmp(echo_.data() + lineBytes_, bytes, count) == 0;
        lineBytes_ += count;
        return;
    }
    // A line's last byte is its sum: the run's last byte is held back until
    // the next byte of the line shows that it was payload.
    if (holding_) {
        takePayload(&held_, 1);
    }
    takePayload(bytes, count - 1);
    held_ = bytes[count - 1];
    holding_ = true;
    lineBytes_ += count;
}

void FloorScanDecoder::takePayload(const char* bytes, std::size_t count) {
    if (line_ == STATUS_LINE) {
        for (std::size_t i = 0; i < count && payloadBytes_ + i < STATUS_CHARS; ++i) {
            status_[payloadBytes_ + i] = bytes[i];
        }
    }
    payloadBytes_ += count;
    unsigned sum = sum_;
    if (line_ < FIRST_DATA_LINE || !scan_ || broken_) {
        for (std::size_t i = 0; i < count; ++i) {
            sum += static_cast<unsigned char>(bytes[i]);
        }
        sum_ = sum;
        return;
    }
    // Sum and ranges in the same pass; a value may continue from the line
    // before.
    long value = value_;
    int valueChars = valueChars_;
    bool outside = false;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        sum += byte;
        const unsigned digit = byte - static_cast<unsigned>(scip::ENCODING_OFFSET);
        outside = outside || digit > DIGIT_MASK;
        value = (value << scip::BITS_PER_CHAR) | static_cast<long>(digit & DIGIT_MASK);
        if (++valueChars == scip::RANGE_CHARS) {
            if (ranges_ < decoding_.size()) {
                decoding_[ranges_++] = value;
            } else {
                outside = true;  // more ranges than the field has steps
            }
            value = 0;
            valueChars = 0;
        }
    }
    sum_ = sum;
    value_ = value;
    valueChars_ = valueChars;
    broken_ = broken_ || outside;
}

void FloorScanDecoder::endLine() {
    if (lineBytes_ == 0) {
        if (line_ != ECHO_LINE) {
            endReply();
        }
        return;  // else a line feed between replies
    }
    if (line_ == ECHO_LINE && !(echoSoFar_ && lineBytes_ == echo_.size())) {
        // Not the stream's echo (noise, another reply): the next line may be.
        echoSoFar_ = true;
        lineBytes_ = 0;
        return;
    }
    if (line_ != ECHO_LINE) {
        const bool summed =
            holding_ && static_cast<char>((sum_ & SUM_MASK) + scip::ENCODING_OFFSET) == held_;
        const std::size_t payloadBytes = lineBytes_ - 1;
        if (line_ == STATUS_LINE) {
            broken_ = broken_ || !summed || payloadBytes != STATUS_CHARS;
            scan_ = !broken_ && std::memcmp(status_, scip::SCAN_DATA_STATUS, STATUS_CHARS) == 0;
            if (!broken_ && !scan_ && std::memcmp(status_, scip::OK_STATUS, STATUS_CHARS) != 0) {
                otherStatus_.assign(status_, STATUS_CHARS);
                broken_ = true;
            }
        } else if (line_ == STAMP_LINE) {
            broken_ = broken_ || !summed || payloadBytes != scip::TIMESTAMP_CHARS;
        } else {
            // Only the last data line may be shorter than a full one.
            broken_ = broken_ || !summed || payloadBytes > scip::DATA_LINE_BYTES || shortLineSeen_;
            shortLineSeen_ = payloadBytes < scip::DATA_LINE_BYTES;
        }
    }
    ++line_;
    lineBytes_ = 0;
    payloadBytes_ = 0;
    holding_ = false;
    sum_ = 0;
}

void FloorScanDecoder::endReply() {
    if (scan_ && !broken_ && line_ > STAMP_LINE && ranges_ == decoding_.size() &&
        valueChars_ == 0) {
        newest_.swap(decoding_);
        ++scans_;
    } else if (scan_ || broken_) {
        ++dropped_;
    }
    line_ = ECHO_LINE;
    scan_ = false;
    broken_ = false;
    shortLineSeen_ = false;
    ranges_ = 0;
    value_ = 0;
    valueChars_ = 0;
}

}  // namespace qrk::bench
