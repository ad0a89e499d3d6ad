#pragma once

// What another process has used, read from /proc: its peak memory, its
// context switches. (Its processor time: processorTimeOf in the tests'
// ProcessorTime.h.)

#include <sys/types.h>

#include <optional>

namespace qrk::bench {

// The most resident memory `pid` has had (VmHWM), in KiB; nothing once the
// process is gone.
std::optional<long> peakResidentKib(pid_t pid);

// Context switches, voluntary and not, of all the threads `pid` has now
// (those that ended before are not counted); nothing once the process is gone.
std::optional<long> contextSwitchesOf(pid_t pid);

}  // namespace qrk::bench
