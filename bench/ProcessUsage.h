#pragma once

// The peak resident memory of another process, read from /proc. (Its
// processor time: processorTimeOf in the tests' ProcessorTime.h.)

#include <sys/types.h>

#include <optional>

namespace qrk::bench {

// The most resident memory `pid` has had (VmHWM), in KiB; nothing once the
// process is gone.
std::optional<long> peakResidentKib(pid_t pid);

}  // namespace qrk::bench
