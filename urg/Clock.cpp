// SPDX-License-Identifier: Apache-2.0
#include "Clock.h"

#include <thread>

namespace qrk {

namespace {

class SteadyClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point systemNow() const override {
        return std::chrono::system_clock::now();
    }
    void sleepUntil(TimePoint when) override { std::this_thread::sleep_until(when); }
    void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                   TimePoint until) override {
        condition.wait_until(lock, until);
    }
    void notifyAll(std::condition_variable& condition) override { condition.notify_all(); }
};

}  // namespace

Clock& steadyClock() {
    // Never destroyed: a sensor object with static storage, such as the
    // viewer's, still stops its stream on this clock while the program exits.
    static SteadyClock* const clock = new SteadyClock;
    return *clock;
}

}  // namespace qrk
