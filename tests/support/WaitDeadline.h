#pragma once

// One deadline for a bounded wait, computed once: poll() for what remains.

#include <chrono>

namespace qrk::test {

class WaitDeadline {
  public:
    explicit WaitDeadline(std::chrono::milliseconds timeout)
        : end_(std::chrono::steady_clock::now() + timeout) {}

    bool passed() const { return std::chrono::steady_clock::now() >= end_; }

    // Milliseconds left, rounded up, for poll(); 0 once passed.
    int remainingMs() const {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

  private:
    std::chrono::steady_clock::time_point end_;
};

}  // namespace qrk::test
