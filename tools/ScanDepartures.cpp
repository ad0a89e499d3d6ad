// SPDX-License-Identifier: Apache-2.0
#include "ScanDepartures.h"

#include <algorithm>

#include "Mix64.h"

namespace qrk::sim {

namespace {

// Keeps these dice apart from the fault injector's under the same seed.
constexpr std::uint64_t JITTER_DICE = 0x6A17'7E55'0000'0001ULL;

}  // namespace

// The choices number one more than the jitter's microseconds, so the jitter itself can be drawn: a
// jitter of 3 gives 0, 1, 2 or 3.
std::chrono::microseconds ScanDepartures::delayOf(long scanIndex) const {
    if (jitter_ <= std::chrono::microseconds::zero()) {
        return std::chrono::microseconds::zero();
    }
    const std::uint64_t draw =
        mix64(seed_ ^ mix64(JITTER_DICE ^ mix64(static_cast<std::uint64_t>(scanIndex))));
    // The modulo's bias is below 2^-40 for any jitter up to LARGEST_JITTER.
    const auto choices = static_cast<std::uint64_t>(jitter_.count()) + 1;
    return std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(draw % choices));
}

void ScanDepartures::hold(long scanIndex, Scan scan, Clock::time_point turnEnd) {
    Clock::time_point due = turnEnd + delayOf(scanIndex);
    if (lastDue_) {
        // Turns ending at 0 and 25 ms with delays of 40 and 5 ms would be due at 40 and 30; the
        // second is raised to 40.
        due = std::max(due, *lastDue_);
    }
    lastDue_ = due;
    held_.push_back(Held{std::move(scan), due});
}

// hold() never lets a due time fall below the one before, so the front scan is the earliest and
// the loop can stop at the first that is not due.
std::vector<ScanDepartures::Scan> ScanDepartures::takeDue(Clock::time_point now) {
    std::vector<Scan> due;
    while (!held_.empty() && held_.front().due <= now) {
        due.push_back(std::move(held_.front().scan));
        held_.pop_front();
    }
    return due;
}

std::optional<ScanDepartures::Clock::time_point> ScanDepartures::nextDue() const {
    if (held_.empty()) {
        return std::nullopt;
    }
    return held_.front().due;
}

}  // namespace qrk::sim
