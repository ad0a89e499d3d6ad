// SPDX-License-Identifier: Apache-2.0
#pragma once

// Processor time (user + system) a process has used so far: tests and
// figures compare it with wall time to tell waiting from spinning.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>

namespace qrk::test {

// This process, all its threads.
inline std::chrono::microseconds processorTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Another process, all its threads, read from /proc in the kernel's clock
// ticks (10 ms here); nothing once the process is gone.
std::optional<std::chrono::microseconds> processorTimeOf(pid_t pid);

}  // namespace qrk::test
