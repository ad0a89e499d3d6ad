#pragma once

// Processor time (user + system) this process has used so far: tests and
// figures compare it with wall time to tell waiting from spinning.

#include <sys/resource.h>

#include <chrono>

namespace qrk::test {

inline std::chrono::microseconds processorTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace qrk::test
