#pragma once

// A point in time by which a blocking call must return, computed once and
// shared by every wait of one operation.

#include <chrono>

namespace qrk {

class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    // A deadline `timeout` from now; zero or negative: already passed, so a
    // wait on it only checks what is there.
    static Deadline after(Clock::duration timeout) { return Deadline(Clock::now() + timeout); }
    static Deadline now() { return Deadline(Clock::now()); }

    // The earlier of this deadline and one `timeout` from now.
    Deadline atMost(Clock::duration timeout) const {
        Clock::time_point other = Clock::now() + timeout;
        return Deadline(other < at_ ? other : at_);
    }

    bool passed() const { return Clock::now() >= at_; }

    // Time left, rounded up to whole milliseconds so that a wait never ends
    // just before the deadline; 0 once it has passed.
    std::chrono::milliseconds remaining() const {
        Clock::duration left = at_ - Clock::now();
        if (left <= Clock::duration::zero()) {
            return std::chrono::milliseconds(0);
        }
        return std::chrono::ceil<std::chrono::milliseconds>(left);
    }

    Clock::time_point timePoint() const { return at_; }

  private:
    explicit Deadline(Clock::time_point at) : at_(at) {}
    Clock::time_point at_;
};

}  // namespace qrk
