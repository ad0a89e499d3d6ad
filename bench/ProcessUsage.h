#pragma once

// What another process has used so far, read from /proc: processor time over
// all its threads, and its peak resident memory.

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace qrk::bench {

// User plus system time of `pid`'s threads, in the kernel's clock ticks
// (10 ms here); nothing once the process is gone.
std::optional<std::chrono::microseconds> processorTimeOf(pid_t pid);

// The most resident memory `pid` has had (VmHWM), in KiB; nothing once the
// process is gone.
std::optional<long> peakResidentKib(pid_t pid);

}  // namespace qrk::bench
