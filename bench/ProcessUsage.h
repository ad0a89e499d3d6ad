// SPDX-License-Identifier: Apache-2.0
#pragma once

// What another process has used, read from /proc: its processor time to the
// nanosecond, its context switches, its peak memory.

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace qrk::bench {

// The most resident memory `pid` has had (VmHWM), in KiB; nothing once the
// process is gone.
std::optional<long> peakResidentKib(pid_t pid);

// The resident memory `pid` has now (VmRSS), in KiB; nothing once it is gone.
std::optional<long> residentKib(pid_t pid);

// Of all the threads `pid` has now (those that ended before are not
// counted): the time they have run on a processor, user and system together,
// as the scheduler counts it (schedstat, in ns: the 10 ms ticks of
// /proc/PID/stat blur a share of a few per cent over 20 s); and their context
// switches, voluntary and not. Nothing once the process is gone.
struct ThreadsUsage {
    std::chrono::nanoseconds runTime{0};
    long contextSwitches = 0;
};
std::optional<ThreadsUsage> threadsUsageOf(pid_t pid);

}  // namespace qrk::bench
