// SPDX-License-Identifier: Apache-2.0
#pragma once

// The messages of the last stretch of a session, kept in memory for a
// trigger: each one taken is copied in, and those that came more than
// `span` before the newest are let go. Their buffers are reused, so that a
// ring that has filled allocates next to nothing. Not thread-safe.

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "RecordingFile.h"

namespace qrk::record {

class RecentMessages {
  public:
    explicit RecentMessages(std::chrono::steady_clock::duration span) : span_(span) {}

    // Copies `message` in, then lets go of those older than the span.
    void take(const SessionMessage& message);

    // Each message that came at or after `since`, oldest first, as a
    // SessionMessage borrowing its bytes from the ring; stops at the first
    // that `use` fails and returns that failure.
    template <typename Use>
    McapResult<Done> forEachSince(std::chrono::steady_clock::time_point since, Use use) const {
        for (const Kept& kept : messages_) {
            if (kept.arrival < since) {
                continue;
            }
            auto used = use(SessionMessage{kept.topic, kept.logTime, kept.publishTime, kept.arrival,
                                           ByteView(kept.data)});
            if (!used.ok()) {
                return used;
            }
        }
        return Done{};
    }

    std::size_t size() const { return messages_.size(); }
    std::uint64_t dataBytes() const { return dataBytes_; }
    // The time from the oldest message kept to the newest; zero when empty.
    std::chrono::steady_clock::duration covered() const;

  private:
    struct Kept {
        Topic topic;
        WallTimeNs logTime;
        WallTimeNs publishTime;
        std::chrono::steady_clock::time_point arrival;
        std::vector<std::uint8_t> data;
    };

    std::chrono::steady_clock::duration span_;
    std::deque<Kept> messages_;
    std::vector<std::vector<std::uint8_t>> spareBuffers_;
    std::uint64_t dataBytes_ = 0;
};

}  // namespace qrk::record
