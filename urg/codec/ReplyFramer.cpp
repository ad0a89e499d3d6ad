// SPDX-License-Identifier: Apache-2.0
#include "ReplyFramer.h"

#include <cstddef>
#include <cstring>

namespace qrk::scip {

namespace {

constexpr char LINE_END = '\n';
// The front of the buffer that has been handed out is given back once it is
// at least this large and half the buffer, so that moving what is left costs
// no more than the bytes it frees: each byte is moved at most once on average.
constexpr std::size_t COMPACT_AT_BYTES = 16 * 1024;

}  // namespace

void ReplyFramer::compact() {
    if (firstBlock_ == blocks_.size()) {
        blocks_.clear();
        firstBlock_ = 0;
    }
    const std::size_t keepFrom = blocks_.empty() ? pendingStart_ : blocks_[firstBlock_].start;
    if (keepFrom < COMPACT_AT_BYTES || keepFrom < buffer_.size() / 2) {
        return;
    }
    buffer_.erase(0, keepFrom);
    pendingStart_ -= keepFrom;
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(firstBlock_));
    firstBlock_ = 0;
    for (Block& block : blocks_) {
        block.start -= keepFrom;
        block.end -= keepFrom;
    }
}

void ReplyFramer::append(std::string_view bytes) {
    compact();
    std::size_t at = buffer_.size();
    buffer_.append(bytes);
    const char* data = buffer_.data();
    const std::size_t size = buffer_.size();
    while (at < size) {
        const void* found = std::memchr(data + at, LINE_END, size - at);
        if (found == nullptr) {
            break;
        }
        const std::size_t lineEnd =
            static_cast<std::size_t>(static_cast<const char*>(found) - data);
        if (lineEnd == pendingStart_) {
            ++pendingStart_;  // a line feed before any block: not a reply
        } else if (data[lineEnd - 1] == LINE_END) {
            blocks_.push_back(Block{pendingStart_, lineEnd + 1});
            queuedBytes_ += lineEnd + 1 - pendingStart_;
            pendingStart_ = lineEnd + 1;
        }
        at = lineEnd + 1;
    }
}

std::optional<std::string_view> ReplyFramer::nextBlock() {
    if (firstBlock_ == blocks_.size()) {
        return std::nullopt;
    }
    const Block block = blocks_[firstBlock_++];
    queuedBytes_ -= block.end - block.start;
    return std::string_view(buffer_).substr(block.start, block.end - block.start);
}

void ReplyFramer::dropOldestBlock() {
    if (firstBlock_ < blocks_.size()) {
        const Block& block = blocks_[firstBlock_++];
        queuedBytes_ -= block.end - block.start;
    }
}

void ReplyFramer::clear() {
    buffer_.clear();
    pendingStart_ = 0;
    blocks_.clear();
    firstBlock_ = 0;
    queuedBytes_ = 0;
}

}  // namespace qrk::scip
