// SPDX-License-Identifier: Apache-2.0
#include "RecentMessages.h"

namespace qrk::record {

// Keeps a ring of copied messages: the newest goes in at the back, in a spare buffer if one is
// free, and old ones leave at the front, giving their buffers back, with dataBytes_ following
// both.
void RecentMessages::take(const SessionMessage& message) {
    std::vector<std::uint8_t> buffer;
    if (!spareBuffers_.empty()) {
        buffer = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
    }
    buffer.assign(message.data.data, message.data.data + message.data.size);
    dataBytes_ += buffer.size();
    messages_.push_back(Kept{message.topic, message.logTime, message.publishTime, message.arrival,
                             std::move(buffer)});
    // With a span of 30 s and a message at 100 s, one from exactly 70 s stays.
    const auto oldestKept = message.arrival - span_;
    while (!messages_.empty() && messages_.front().arrival < oldestKept) {
        // Counted off before the move, which empties data.
        dataBytes_ -= messages_.front().data.size();
        spareBuffers_.push_back(std::move(messages_.front().data));
        messages_.pop_front();
    }
}

std::chrono::steady_clock::duration RecentMessages::covered() const {
    if (messages_.empty()) {
        return std::chrono::steady_clock::duration::zero();
    }
    return messages_.back().arrival - messages_.front().arrival;
}

}  // namespace qrk::record
