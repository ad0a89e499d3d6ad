// SPDX-License-Identifier: Apache-2.0
#include "TruthLog.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace qrk::sim {

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

// The system clock's lead over the steady one: read between two steady
// readings and set against their middle, so that a preemption between the
// calls costs at most half of it.
nanoseconds steadyToSystemOffset() {
    const steady_clock::time_point before = steady_clock::now();
    const system_clock::time_point system = system_clock::now();
    const steady_clock::time_point after = steady_clock::now();
    // With steady readings of 100 and 140 ns the middle is 120; a system reading of 1000 then
    // gives an offset of 880.
    const steady_clock::time_point middle = before + (after - before) / 2;
    return std::chrono::duration_cast<nanoseconds>(system.time_since_epoch()) -
           std::chrono::duration_cast<nanoseconds>(middle.time_since_epoch());
}

}  // namespace

SimResult<TruthLog> TruthLog::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        return failed(SimFailure::BadFile, path + ": " + std::strerror(errno));
    }
    // The log owns the file from here, so the early return below closes it too, after the error
    // text has been built from errno.
    TruthLog log(file, path, steadyToSystemOffset());
    if (std::fprintf(file, "%s\n", HEADER) < 0 || std::fflush(file) != 0) {
        return failed(SimFailure::BadFile, path + ": " + std::strerror(errno));
    }
    return log;
}

std::int64_t TruthLog::systemNs(steady_clock::time_point at) const {
    return (std::chrono::duration_cast<nanoseconds>(at.time_since_epoch()) + steadyToSystem_)
        .count();
}

std::optional<std::string> TruthLog::record(const ScanStamp& scan) {
    const bool written =
        std::fprintf(file_.get(), "%ld %" PRId64 "\n", scan.wireMs, systemNs(scan.takenAt)) > 0 &&
        std::fflush(file_.get()) == 0;
    // Later calls still try to write; only the report is held back once failing_ is set.
    if (written || failing_) {
        return std::nullopt;
    }
    failing_ = true;
    return path_ + ": " + std::strerror(errno) + " (the truth log misses scans from here on)";
}

}  // namespace qrk::sim
