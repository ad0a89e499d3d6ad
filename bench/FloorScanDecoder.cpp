#include "FloorScanDecoder.h"

#include <cstring>
#include <utility>

#include "ScipCodec.h"

namespace qrk::bench {

namespace {

constexpr std::size_t STATUS_CHARS = 2;
constexpr unsigned SUM_MASK = (1u << scip::BITS_PER_CHAR) - 1;
constexpr int DIGIT_MASK = (1 << scip::BITS_PER_CHAR) - 1;

// Lines of a reply before its data: the echo, the status, the time stamp.
constexpr std::size_t ECHO_LINE = 0;
constexpr std::size_t STATUS_LINE = 1;
constexpr std::size_t STAMP_LINE = 2;
constexpr std::size_t FIRST_DATA_LINE = 3;

}  // namespace

FloorScanDecoder::FloorScanDecoder(std::string echo, std::size_t steps)
    : echo_(std::move(echo)), newest_(steps), decoding_(steps) {}

void FloorScanDecoder::feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == scip::LF) {
            endLine();
        } else {
            takeLineByte(bytes[i]);
        }
    }
}

void FloorScanDecoder::takeLineByte(char byte) {
    ++lineBytes_;
    if (line_ == ECHO_LINE) {
        echoSoFar_ = echoSoFar_ && lineBytes_ <= echo_.size() && byte == echo_[lineBytes_ - 1];
        return;
    }
    if (holding_) {
        takePayloadByte(held_);
    }
    held_ = byte;
    holding_ = true;
}

void FloorScanDecoder::takePayloadByte(char byte) {
    const std::size_t at = lineBytes_ - 2;  // the held byte's place in its line
    sum_ += static_cast<unsigned char>(byte);
    if (line_ == STATUS_LINE) {
        if (at < STATUS_CHARS) {
            status_[at] = byte;
        }
        return;
    }
    if (line_ < FIRST_DATA_LINE || !scan_ || broken_) {
        return;
    }
    const int digit = byte - scip::ENCODING_OFFSET;
    if (digit < 0 || digit > DIGIT_MASK) {
        broken_ = true;
        return;
    }
    value_ = (value_ << scip::BITS_PER_CHAR) | digit;
    if (++valueChars_ < scip::RANGE_CHARS) {
        return;
    }
    if (ranges_ < decoding_.size()) {
        decoding_[ranges_++] = value_;
    } else {
        broken_ = true;  // more ranges than the field has steps
    }
    value_ = 0;
    valueChars_ = 0;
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
