// SPDX-License-Identifier: Apache-2.0
#pragma once

// The --truth-log file: one line per scan reply sent, "STAMP_MS SYSTEM_NS",
// the stamp exactly as sent (0 to TIMESTAMP_MODULO_MS - 1) and the host's
// system-clock time (CLOCK_REALTIME, ns since the epoch) of the instant the
// sensor took it, after a header line starting with '#' that names the
// columns. Flushed line by line, so a reader may follow it while the
// simulator runs.
//
// The simulator keeps time on the steady clock; the offset between the two
// clocks is taken once, as the log opens, so that a step of the system clock
// during the run does not disturb the log.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "SimResult.h"

namespace qrk::sim {

// A scan as the truth log names it: its stamp as sent, and the host
// steady-clock instant at which the sensor took it (its turn began).
struct ScanStamp {
    long wireMs = 0;
    std::chrono::steady_clock::time_point takenAt;
};

class TruthLog {
  public:
    static constexpr const char* HEADER = "# stamp_ms system_ns";

    // Creates (or empties) the file at `path` and writes the header. Fails
    // with BadFile, naming the path and the cause.
    static SimResult<TruthLog> open(const std::string& path);

    // The system-clock time of the steady-clock instant `at`, in ns since
    // the epoch, by the offset taken at open().
    std::int64_t systemNs(std::chrono::steady_clock::time_point at) const;

    // Writes the line of `scan` and flushes it. The first time a line cannot
    // be written, a one-line text naming the file and the cause; nothing
    // otherwise (also for the lines lost after that one).
    std::optional<std::string> record(const ScanStamp& scan);

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    TruthLog(std::FILE* file, std::string path, std::chrono::nanoseconds steadyToSystem)
        : file_(file), path_(std::move(path)), steadyToSystem_(steadyToSystem) {}

    std::unique_ptr<std::FILE, Closer> file_;
    std::string path_;
    std::chrono::nanoseconds steadyToSystem_;  // system time minus steady time
    bool failing_ = false;                     // a line has been lost
};

}  // namespace qrk::sim
