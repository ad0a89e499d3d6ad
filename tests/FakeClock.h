// SPDX-License-Identifier: Apache-2.0
#pragma once

// A clock for the protocol code's tests that moves only when something makes
// it: a FakeByteStream waiting out a deadline, a sleep, or the test itself.
// Deadline tests on it take no real time and land on exact instants.
//
// Threads may share it. A thread that waits on it for another (waitUntil())
// waits in real time until notified or until the clock reaches its time; a
// FakeByteStream read in another thread (a session's reader) moves the
// clock only while such a wait is on, to the first instant something is due,
// so that a threaded stream runs as deterministically as one read in calls.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "Clock.h"

namespace qrk::test {

class FakeClock final : public Clock {
  public:
    // An arbitrary start, far from the clock's zero.
    static constexpr Duration START = std::chrono::hours(1);

    TimePoint now() const override;
    // Wall time moves with the fake clock, from a fixed day.
    std::chrono::system_clock::time_point systemNow() const override;
    static constexpr std::chrono::system_clock::time_point SYSTEM_START{
        std::chrono::seconds(1767225600)};  // 2026-01-01 00:00:00 UTC
    // Moves to `when`; never backwards. Wakes the waits whose time has come.
    void sleepUntil(TimePoint when) override;
    void advance(Duration by);
    // As sleepUntil(), but a wait that ends at `when` itself goes on: what
    // arrives then (a reader's bytes) comes first, as a read that waits until
    // its deadline takes bytes that arrive at that very instant.
    void moveToArrival(TimePoint when);

    void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   TimePoint until) override;
    void notifyAll(std::condition_variable& condition) override;

    // The earliest time a thread waiting in waitUntil() waits for; none while
    // no thread waits there.
    std::optional<TimePoint> earliestWait() const;
    // Has `condition` (its mutex `mutex`) notified whenever a wait begins
    // and whenever the clock moves, until forgetWaitWatcher() with the same
    // condition.
    void watchWaits(std::mutex& mutex, std::condition_variable& condition);
    void forgetWaitWatcher(std::condition_variable& condition);

  private:
    void moveTo(TimePoint when, bool wakeThoseDueNow);

    struct Waiter {
        std::condition_variable* condition;
        std::mutex* mutex;
        TimePoint until;
        std::uint64_t id;
    };
    struct Watcher {
        std::mutex* mutex;
        std::condition_variable* condition;
    };

    mutable std::mutex mutex_;
    TimePoint now_ = TimePoint(START);
    std::vector<Waiter> waiters_;
    std::vector<Watcher> watchers_;
    std::uint64_t nextWaiterId_ = 0;
};

}  // namespace qrk::test
