// SPDX-License-Identifier: Apache-2.0
#pragma once

// A point in time by which a blocking call must return, computed once and
// shared by every wait of one operation. It reads the time from the Clock it
// was made with, the steady clock unless one is given.

#include <chrono>

#include "Clock.h"

namespace qrk {

class Deadline {
  public:
    // A deadline `timeout` from now; zero or negative: already passed, so a
    // wait on it only checks what is there.
    static Deadline after(Clock::Duration timeout, const Clock& clock = steadyClock()) {
        return Deadline(clock.now() + timeout, clock);
    }
    static Deadline now(const Clock& clock = steadyClock()) { return Deadline(clock.now(), clock); }

    // The earlier of this deadline and one `timeout` from now.
    Deadline atMost(Clock::Duration timeout) const {
        Clock::TimePoint other = clock_->now() + timeout;
        return Deadline(other < at_ ? other : at_, *clock_);
    }

    bool passed() const { return clock_->now() >= at_; }

    // Time left, rounded up to whole milliseconds so that a wait never ends
    // just before the deadline; 0 once it has passed.
    std::chrono::milliseconds remaining() const {
        Clock::Duration left = at_ - clock_->now();
        if (left <= Clock::Duration::zero()) {
            return std::chrono::milliseconds(0);
        }
        return std::chrono::ceil<std::chrono::milliseconds>(left);
    }

    Clock::TimePoint timePoint() const { return at_; }
    // The clock this deadline is measured on.
    const Clock& clock() const { return *clock_; }

  private:
    Deadline(Clock::TimePoint at, const Clock& clock) : at_(at), clock_(&clock) {}
    Clock::TimePoint at_;
    const Clock* clock_;
};

}  // namespace qrk
