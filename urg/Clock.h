// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where the library reads the time and waits for it. The steady clock is the
// real one; tests put a clock in its place that moves only when told.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qrk {

class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // The system clock (wall time) now, for the times that programs record.
    virtual std::chrono::system_clock::time_point systemNow() const = 0;

    // Returns once `when` has come; at once when it has passed. Blocks; for
    // pacing only, never to wait for data.
    virtual void sleepUntil(TimePoint when) = 0;

    // Waits on `condition`, whose mutex `lock` holds, until notifyAll() is
    // called for it or `until` comes on this clock; may return sooner, so
    // the caller checks what it waits for and the time, and waits again.
    // The lock is held again on return. For a thread that waits for another.
    virtual void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                           TimePoint until) = 0;
    // Wakes every thread waiting on `condition` in waitUntil(). Called after
    // the change they wait for is made under the condition's mutex.
    virtual void notifyAll(std::condition_variable& condition) = 0;
};

// The system's monotonic clock, shared by every user of the library; usable
// until the process ends, in static destructors too.
Clock& steadyClock();

}  // namespace qrk
