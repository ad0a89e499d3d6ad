// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a run's two logs say: when each scan's last byte left the simulator and
// when each buffer swap of the viewer returned, both on CLOCK_MONOTONIC. Pure
// arithmetic on the times; reading the log files is loadMonotonicTimes().

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qrk::bench {

using MonotonicTime = std::chrono::steady_clock::time_point;

// The times of a MonotonicTimeLog file, in file order; nothing when the file
// cannot be read or has a line that is not a time (then `error` says which).
std::optional<std::vector<MonotonicTime>> loadMonotonicTimes(const std::string& path,
                                                             std::string& error);

struct ScanFrameFigures {
    long scans = 0;   // scans whose last byte was written inside the window
    long frames = 0;  // swaps from the first of them to the scan after the last
    // Scans with no swap before the next scan's last byte: skipped, or shown
    // more than a scan period late.
    long scansNotShown = 0;
    // Last byte to the first swap after it, for each scan that was shown.
    std::vector<std::chrono::nanoseconds> latencies;

    double framesPerScan() const { return scans > 0 ? double(frames) / double(scans) : 0.0; }
};

// Figures for the scans written in [windowStart, windowEnd]. Both lists in
// time order. A scan counts only when the scan after it is in the log too,
// so every counted scan had its full period to be shown.
ScanFrameFigures scanFrameFigures(const std::vector<MonotonicTime>& scanTimes,
                                  const std::vector<MonotonicTime>& swapTimes,
                                  MonotonicTime windowStart, MonotonicTime windowEnd);

// The mean gap between the times in [windowStart, windowEnd] (time order);
// zero with fewer than two there.
std::chrono::nanoseconds meanInterval(const std::vector<MonotonicTime>& times,
                                      MonotonicTime windowStart, MonotonicTime windowEnd);

// The value at `fraction` (0..1) of the sorted durations, nearest rank; zero
// when there are none.
std::chrono::nanoseconds percentile(std::vector<std::chrono::nanoseconds> durations,
                                    double fraction);

}  // namespace qrk::bench
