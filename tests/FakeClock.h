#pragma once

// A clock for the protocol code's tests that moves only when something makes
// it: a FakeByteStream waiting out a deadline, a sleep, or the test itself.
// Deadline tests on it take no real time and land on exact instants.

#include "Clock.h"

namespace qrk::test {

class FakeClock final : public Clock {
  public:
    // An arbitrary start, far from the clock's zero.
    static constexpr Duration START = std::chrono::hours(1);

    TimePoint now() const override { return now_; }
    // Moves to `when`; never backwards.
    void sleepUntil(TimePoint when) override {
        if (when > now_) {
            now_ = when;
        }
    }
    void advance(Duration by) { now_ += by; }

  private:
    TimePoint now_ = TimePoint(START);
};

}  // namespace qrk::test
