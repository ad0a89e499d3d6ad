// SPDX-License-Identifier: Apache-2.0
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
    // Wall time moves with the fake clock, from a fixed day.
    std::chrono::system_clock::time_point systemNow() const override {
        return SYSTEM_START + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  now_ - TimePoint(START));
    }
    static constexpr std::chrono::system_clock::time_point SYSTEM_START{
        std::chrono::seconds(1767225600)};  // 2026-01-01 00:00:00 UTC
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
