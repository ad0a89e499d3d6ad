// SPDX-License-Identifier: Apache-2.0
#include "FakeClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qrk::test {

namespace {

// A wait on the fake clock that nothing ends is a fault in the test or the
// code under it: it stops the test in real time rather than hang it.
constexpr std::chrono::seconds REAL_WAIT_LIMIT(20);

}  // namespace

Clock::TimePoint FakeClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

// Adds the time passed since START to SYSTEM_START, so both kinds of time move together.
std::chrono::system_clock::time_point FakeClock::systemNow() const {
    return SYSTEM_START + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              now() - TimePoint(START));
}

void FakeClock::sleepUntil(TimePoint when) {
    moveTo(when, true);
}

void FakeClock::moveToArrival(TimePoint when) {
    moveTo(when, false);
}

// The flag settles waits that end exactly at the new time. For a wait until 40 and a move to 40,
// sleepUntil() wakes it, while moveToArrival() leaves it registered; a wait until 39 is woken by
// both.
void FakeClock::moveTo(TimePoint when, bool wakeThoseDueNow) {
    std::vector<Waiter> due;
    std::vector<Watcher> watchers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool moves = when > now_;
        // Time does not run backwards: a move to an earlier instant leaves it as it is.
        now_ = std::max(now_, when);
        if (moves) {
            watchers = watchers_;
        }
        // Gathers the due waits at the end, to be copied out and erased in one go. Once erased
        // they no longer count in earliestWait(), and they are notified after the clock's mutex is
        // released.
        const auto firstDue = std::partition(
            waiters_.begin(), waiters_.end(), [this, wakeThoseDueNow](const Waiter& w) {
                return wakeThoseDueNow ? w.until > now_ : w.until >= now_;
            });
        due.assign(firstDue, waiters_.end());
        waiters_.erase(firstDue, waiters_.end());
    }
    // Under the waiter's own mutex, so that a wait about to begin cannot miss it.
    for (const Waiter& waiter : due) {
        std::lock_guard<std::mutex> lock(*waiter.mutex);
        waiter.condition->notify_all();
    }
    // A reader may find bytes due now.
    for (const Watcher& watcher : watchers) {
        std::lock_guard<std::mutex> lock(*watcher.mutex);
        watcher.condition->notify_all();
    }
}

void FakeClock::advance(Duration by) {
    sleepUntil(now() + by);
}

// Waits once, so it can return before `until` on another notification or a spurious wakeup; a
// caller has to check its own condition again.
void FakeClock::waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                          TimePoint until) {
    std::uint64_t id = 0;
    std::vector<Watcher> watchers;
    {
        std::lock_guard<std::mutex> clockLock(mutex_);
        if (now_ >= until) {
            return;
        }
        id = nextWaiterId_++;
        // Registered while the caller still holds its mutex. moveTo() needs that mutex to notify,
        // so it cannot do so before wait_for() has released it.
        waiters_.push_back(Waiter{&condition, lock.mutex(), until, id});
        watchers = watchers_;
    }
    // A reader that sleeps because no one waited on the clock must look again, as it may now move
    // the time.
    for (const Watcher& watcher : watchers) {
        std::lock_guard<std::mutex> watcherLock(*watcher.mutex);
        watcher.condition->notify_all();
    }
    if (condition.wait_for(lock, REAL_WAIT_LIMIT) == std::cv_status::timeout) {
        std::fprintf(stderr, "FakeClock: a wait that nothing ended\n");
        std::abort();
    }
    std::lock_guard<std::mutex> clockLock(mutex_);
    // Does nothing if moveTo() or notifyAll() already took the entry out. The id, not the
    // condition, is compared, since several threads may wait on one condition.
    waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(),
                                  [id](const Waiter& w) { return w.id == id; }),
                   waiters_.end());
}

void FakeClock::notifyAll(std::condition_variable& condition) {
    {
        // The waits on it end now: a reader must not move the clock for them.
        std::lock_guard<std::mutex> lock(mutex_);
        waiters_.erase(
            std::remove_if(waiters_.begin(), waiters_.end(),
                           [&condition](const Waiter& w) { return w.condition == &condition; }),
            waiters_.end());
    }
    condition.notify_all();
}

std::optional<Clock::TimePoint> FakeClock::earliestWait() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiters_.empty()) {
        // Tells a reader that it must not move the clock and has to sleep instead.
        return std::nullopt;
    }
    return std::min_element(waiters_.begin(), waiters_.end(),
                            [](const Waiter& a, const Waiter& b) { return a.until < b.until; })
        ->until;
}

void FakeClock::watchWaits(std::mutex& mutex, std::condition_variable& condition) {
    std::lock_guard<std::mutex> lock(mutex_);
    watchers_.push_back(Watcher{&mutex, &condition});
}

void FakeClock::forgetWaitWatcher(std::condition_variable& condition) {
    std::lock_guard<std::mutex> lock(mutex_);
    watchers_.erase(
        std::remove_if(watchers_.begin(), watchers_.end(),
                       [&condition](const Watcher& w) { return w.condition == &condition; }),
        watchers_.end());
}

}  // namespace qrk::test
