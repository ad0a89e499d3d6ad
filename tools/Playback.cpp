// SPDX-License-Identifier: Apache-2.0
#include "Playback.h"

#include <algorithm>
#include <cmath>

namespace qrk::sim {

// Builds a timetable from log times and steps through it. The constructor sums the forward steps
// into elapsed_, so log times 100, 140, 130, 170 become 0, 40, 40, 80, and finds the first scan to
// play by binary search, which works because the sums never fall. begin() sets the cursor, next()
// reads it without moving, and advance() moves it on.
Playback::Playback(const std::vector<std::uint64_t>& logTimesNs,
                   std::chrono::nanoseconds scanInterval, const PlaybackOptions& options)
    : scanInterval_(scanInterval), options_(options) {
    std::chrono::nanoseconds sum{0};
    for (std::size_t i = 0; i < logTimesNs.size(); ++i) {
        if (i > 0 && logTimesNs[i] > logTimesNs[i - 1]) {
            sum += std::chrono::nanoseconds(logTimesNs[i] - logTimesNs[i - 1]);
        }
        elapsed_.push_back(sum);
    }
    auto from = std::lower_bound(elapsed_.begin(), elapsed_.end(), options_.start);
    if (from != elapsed_.end()) {
        first_ = static_cast<std::size_t>(from - elapsed_.begin());
    }
}

std::chrono::nanoseconds Playback::duration() const {
    return elapsed_.empty() ? std::chrono::nanoseconds(0) : elapsed_.back();
}

std::chrono::nanoseconds Playback::scaled(std::chrono::nanoseconds recorded) const {
    return std::chrono::nanoseconds(
        std::llround(static_cast<double>(recorded.count()) / options_.speed));
}

void Playback::begin(SinceStart now) {
    next_ = first_;
    roundStart_ = now + scaled(scanInterval_);
    round_ = 1;
}

std::optional<Playback::Due> Playback::next() const {
    if (!next_) {
        return std::nullopt;
    }
    // Counted from the first scan played, so a late start adds no wait.
    return Due{*next_, roundStart_ + scaled(elapsed_[*next_] - elapsed_[*first_])};
}

bool Playback::advance() {
    if (!next_) {
        return false;
    }
    if (*next_ + 1 < elapsed_.size()) {
        ++*next_;
        return false;
    }
    if (options_.loop) {
        // next() reads next_, so this must come before the cursor returns to first_.
        roundStart_ = next()->at + scaled(scanInterval_);
        next_ = first_;
        ++round_;
    } else {
        next_.reset();
    }
    return true;
}

}  // namespace qrk::sim
